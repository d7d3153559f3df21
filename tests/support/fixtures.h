#pragma once

// PDF files that the tests make for themselves, and ways to read back what was written: one
// header for each kind, all of them here.

#include "tests/support/fixtures_builder.h"
#include "tests/support/fixtures_forms.h"
#include "tests/support/fixtures_judges.h"
#include "tests/support/fixtures_outlines.h"
#include "tests/support/fixtures_scans.h"
#include "tests/support/fixtures_tagged.h"
