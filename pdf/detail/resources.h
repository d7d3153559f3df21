#pragma once

#include <qpdf/QPDF.hh>

namespace pdf {

// Whether pages (or the form XObjects they draw) share resource dictionaries: a /Resources
// inherited from the page tree, or one indirect /Resources or /XObject dictionary used in
// more than one place. Only then can a page's resources name fonts and images that its own
// content never uses, so only then is it worth looking through every content stream.
bool sharesResources(QPDF& pdf);

}  // namespace pdf
