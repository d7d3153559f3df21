#pragma once

#include "pdf/detail/engine_only.h"

#include <QDateTime>
#include <QString>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <functional>

namespace pdf {

// The program's name as it stands in the files it writes (the document's producer).
extern const char* const kProducer;

// `value` of another document made fit for `target`: indirect objects are copied (once
// per source), direct arrays and dictionaries rebuilt around them, plain values taken over.
QPDFObjectHandle copyValue(QPDF& target, QPDFObjectHandle value);

// Gives `target` the document-wide settings of `source`: its information dictionary
// (title, author, subject, keywords, dates), its XMP metadata, its language (/Lang), its
// viewer preferences (right-to-left page order, the title shown instead of the file name,
// ...), its page layout and its output intents.
void copyDocumentProperties(QPDF& target, QPDF& source);

// Records that this program made the file now (`clock`, asked only where there is something
// to stamp: each ask reads the time zone again): the producer and the modification date, in
// the information dictionary and, where there is one, in the XMP metadata alike. A file with
// neither gets none.
void stampProducer(QPDF& target, const std::function<QDateTime()>& clock);

}  // namespace pdf
