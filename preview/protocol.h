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
// One answer for each request, in order. The helper ends when its standard input closes.
// Nothing here may need more than QtCore: both programs include it.

#include <QByteArray>

#include <cstdint>

namespace preview {

constexpr int kPictureHeight = 200;
constexpr int kPictureMaxWidth = 400;
// A path longer than this, or an answer larger, is a broken conversation.
constexpr std::uint32_t kMaxRequestBytes = 64 * 1024;
constexpr std::uint32_t kMaxAnswerBytes = 16 * 1024 * 1024;

enum class Status : std::uint32_t { Picture = 0, Failure = 1 };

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

}  // namespace preview
