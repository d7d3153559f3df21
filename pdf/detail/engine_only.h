// Included first by every header of pdf/detail/ and pdf/platform/. Those headers are the engine's
// own: they show qpdf's types and the engine's inner workings, and only the engine library and its
// own tests (which define PDFTOOL_ENGINE_INTERNALS) may include them. Elsewhere, the window above
// all, a file that includes one does not compile: it is to use the headers of pdf/ instead.
// Deliberately without an include guard, so that every header checks for itself.
#ifndef PDFTOOL_ENGINE_INTERNALS
#error "pdf/detail/ is the engine's own: outside the engine, include the headers of pdf/ instead"
#endif
