#pragma once

// What the window and pdftool-preview say to each other over the helper's standard input
// and output. Every number is a 32-bit unsigned integer, most significant byte first.
//
//   request  (window -> helper):  page, length, then that many bytes: a file's path in
//                                 UTF-8; the page is counted from 0 (0: the first page)
//   answer   (helper -> window):  status, length, then that many bytes:
//                                   status 0 (Picture): notes (a number, below), then a PNG
//                                                       of that page as shown (its own turn
//                                                       included), kPictureHeight pixels
//                                                       high (less wide than
//                                                       kPictureMaxWidth)
//                                   status 1 (Failure): the reason in UTF-8, for the log
//                                                       (no such page, among others)
//
// The notes of a picture are bits: kFontMissing, the renderer found no font for text of the
// page (not in the file, nor on the system, nor a substitute), so that text is not in the
// picture. Bits not named here mean nothing yet and are ignored. A picture's answer shorter
// than its notes is a broken conversation.
//
// A request for the blank pages of a file (the split at blank separator sheets) has
// kBlankPagesRequest in place of the page, then the path as above, then a length and that many
// bytes: the password that opens the file, in UTF-8 (length 0: none), then a number: the most
// threads the helper draws on (0: as many as it finds worth it, up to a few; 1: one after
// another, for a file that the helper could not draw on several at once within its memory
// limit). The helper draws every page at kBlankDpi (preview/blank_rule.h) and answers, as it
// goes:
//   status 2 (Progress):   two numbers, the pages drawn so far and the page count, after
//                          every page
//   then one of
//   status 3 (BlankPages): the page count, then each blank page (counted from 0), a number each
//   status 4 (Locked):     the file needs a password, and the one given (if any) does not
//                          open it
//   status 1 (Failure):    the reason, as above
// It is stopped by ending the helper: it only reads the file, and a new helper serves the next
// request. A client waits no longer than its answer time between two of these answers.
//
// One answer for each request, in order (a blank-pages request's progress before its
// answer). The helper ends when its standard input closes. Nothing here may need more than
// QtCore: both programs include it.

#include <QByteArray>

#include <cstdint>

namespace preview {

constexpr int kPictureHeight = 200;
constexpr int kPictureMaxWidth = 400;
// A path longer than this, or an answer larger, is a broken conversation.
constexpr std::uint32_t kMaxRequestBytes = 64 * 1024;
constexpr std::uint32_t kMaxAnswerBytes = 16 * 1024 * 1024;

enum class Status : std::uint32_t {
    Picture = 0,
    Failure = 1,
    Progress = 2,
    BlankPages = 3,
    Locked = 4,
};

// In place of a page number: the request is for the blank pages of the file.
constexpr std::uint32_t kBlankPagesRequest = 0xFFFFFFFFu;

// The notes of a picture.
constexpr std::uint32_t kFontMissing = 1u << 0;

inline void appendNumber(QByteArray& out, std::uint32_t value) {
    const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    out.append(bytes, 4);
}

inline std::uint32_t readNumber(const char* bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
           std::uint32_t{b[3]};
}

inline QByteArray request(std::uint32_t page, const QByteArray& utf8Path) {
    QByteArray out;
    appendNumber(out, page);
    appendNumber(out, static_cast<std::uint32_t>(utf8Path.size()));
    return out + utf8Path;
}

// A request for the blank pages of the file, with the password that opens it (or none), drawn
// on at most `threads` threads (0: the helper's choice).
inline QByteArray blankPagesRequest(const QByteArray& utf8Path, const QByteArray& utf8Password,
                                    std::uint32_t threads) {
    QByteArray out = request(kBlankPagesRequest, utf8Path);
    appendNumber(out, static_cast<std::uint32_t>(utf8Password.size()));
    out += utf8Password;
    appendNumber(out, threads);
    return out;
}

inline QByteArray answer(Status status, const QByteArray& payload) {
    QByteArray out;
    appendNumber(out, static_cast<std::uint32_t>(status));
    appendNumber(out, static_cast<std::uint32_t>(payload.size()));
    return out + payload;
}

inline QByteArray pictureAnswer(std::uint32_t notes, const QByteArray& png) {
    QByteArray payload;
    appendNumber(payload, notes);
    return answer(Status::Picture, payload + png);
}

inline QByteArray progressAnswer(std::uint32_t done, std::uint32_t pages) {
    QByteArray payload;
    appendNumber(payload, done);
    appendNumber(payload, pages);
    return answer(Status::Progress, payload);
}

}  // namespace preview
