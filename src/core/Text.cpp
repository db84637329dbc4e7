/*
 * Converts text between Windows-1252 bytes, UTF-8 and QString, splits text into lines under caps
 * on line count and line-text bytes, and supplies small trimming and parsing helpers. A
 * BoundedLineSplitter is fed pieces in order and then finished once; a break split across two
 * pieces still counts as one break. Once a cap is hit, feed refuses all further input and finish
 * returns only the lines completed before it. splitLines is a single feed followed by finish.
 */
#include "core/Text.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>

namespace pelorix
{

std::string cp1252ToUtf8(std::string_view cp1252)
{
    return windowsTextToSystem(cp1252);
}

std::string utf8ToCp1252(std::string_view utf8)
{
    return fromQString(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

// Each byte becomes exactly one QChar, so the length is kept.
QString toQString(std::string_view cp1252)
{
    QString out;
    out.reserve(static_cast<qsizetype>(cp1252.size()));
    for (char c : cp1252)
        out += QChar(static_cast<char16_t>(windows1252CodePoint(static_cast<unsigned char>(c))));
    return out;
}

std::string fromQString(const QString &text)
{
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    // toUcs4 joins surrogate pairs, so each character maps to a single Windows-1252 byte.
    for (const char32_t cp : text.toUcs4())
        out += windows1252ByteOf(cp);
    return out;
}

BoundedLineSplitter::BoundedLineSplitter(std::size_t maxLines, std::size_t maxTextBytes)
    : m_maxLines(maxLines)
    , m_maxTextBytes(maxTextBytes)
{
}

bool BoundedLineSplitter::feed(std::string_view piece)
{
    // After a cut or finish, input is refused without being stored.
    if (m_cut || m_finished)
        return false;
    // A CR that ended the previous piece pairs with an LF starting this one: "a\r" then "\nb"
    // gives "a", "b" and no empty line.
    if (m_afterCr && !piece.empty()) {
        if (piece.front() == '\n')
            piece.remove_prefix(1);
        m_afterCr = false;
    }
    while (!piece.empty()) {
        if (full()) {
            m_cut = true;
            break;
        }
        const std::size_t brk = piece.find_first_of("\r\n");
        const std::string_view text = piece.substr(0, brk);
        // Counts line text only, breaks excluded, including the unfinished line; e.g. a cap of 10
        // with 8 bytes kept and "abc" arriving gives 11 > 10 and a cut, and the partial line is
        // dropped rather than kept halfway.
        if (m_textBytes + m_partial.size() + text.size() > m_maxTextBytes) {
            m_cut = true;
            std::string().swap(m_partial);
            break;
        }
        // With no break in this piece, the text waits in m_partial for the next piece or for
        // finish.
        if (brk == std::string_view::npos) {
            m_partial.append(text);
            break;
        }
        endLine(text);
        std::size_t next = brk + 1;
        // A CR at the very end of the piece cannot yet tell whether an LF follows, so m_afterCr
        // defers that decision to the next feed.
        if (piece[brk] == '\r') {
            if (next == piece.size())
                m_afterCr = true;
            else if (piece[next] == '\n')
                ++next;
        }
        piece.remove_prefix(next);
    }
    return !m_cut;
}

void BoundedLineSplitter::endLine(std::string_view tail)
{
    m_textBytes += m_partial.size() + tail.size();
    if (m_partial.empty()) {
        m_lines.emplace_back(tail);
    } else {
        m_partial.append(tail);
        // Cleared after the move so the next line starts from a known empty buffer.
        m_lines.push_back(std::move(m_partial));
        m_partial.clear();
    }
}

std::vector<std::string> BoundedLineSplitter::finish()
{
    // A last line without a break is kept, except after a cut, where the unfinished line is
    // discarded.
    if (!m_finished && !m_cut && !m_partial.empty())
        endLine({});
    m_finished = true;
    std::string().swap(m_partial);
    return std::move(m_lines);
}

std::vector<std::string> splitLines(std::string_view text, std::size_t maxLines, std::size_t maxTextBytes, bool *cut)
{
    BoundedLineSplitter splitter(maxLines, maxTextBytes);
    splitter.feed(text);
    std::vector<std::string> lines = splitter.finish();
    if (cut)
        *cut = splitter.cut();
    return lines;
}

std::vector<std::string> splitLines(std::string_view text)
{
    // SIZE_MAX for both caps, so this form never cuts.
    return splitLines(text, SIZE_MAX, SIZE_MAX);
}

std::string joinCrLf(const std::vector<std::string> &lines)
{
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i)
            out += "\r\n";
        out += lines[i];
    }
    return out;
}

std::string normalizeLineBreaks(std::string_view text)
{
    // The final break goes: a CR LF, or a lone CR or LF, at the very end.
    if (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        // Only one break goes: "a\r\n" becomes "a", while "a\n\n" becomes "a\n" and then "a\r\n".
        const bool crLf = text.size() >= 2 && text.back() == '\n' && text[text.size() - 2] == '\r';
        text.remove_suffix(crLf ? 2 : 1);
    }
    // Sized first, so that a large text is not copied again while it grows.
    std::size_t size = 0;
    // Mirrors the loop below: every break form, CR LF included, becomes two bytes.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            size += 2;
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            ++size;
        }
    }
    std::string out;
    out.reserve(size);
    while (!text.empty()) {
        const std::size_t brk = text.find_first_of("\r\n");
        out.append(text.substr(0, brk));
        if (brk == std::string_view::npos)
            break;
        out += "\r\n";
        std::size_t next = brk + 1;
        if (text[brk] == '\r' && next < text.size() && text[next] == '\n')
            ++next;
        text.remove_prefix(next);
    }
    return out;
}

std::string_view untilNul(std::string_view text)
{
    const auto nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

std::string_view trimBlanks(std::string_view text)
{
    text = trimTrailingBlanks(text);
    // On an all-blank text find_first_not_of gives npos; the min clamps it to the size, giving an
    // empty result.
    return text.substr(std::min(text.find_first_not_of(" \t"), text.size()));
}

std::string_view trimTrailingBlanks(std::string_view text)
{
    // With no other byte, npos + 1 wraps to 0: the text becomes empty.
    return text.substr(0, text.find_last_not_of(" \t") + 1);
}

bool parseInt32(std::string_view text, int &value)
{
    // from_chars does not accept a leading '+', so it is removed here; "+-5" is refused so that
    // two signs never pass. "+42" yields 42.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-')
            return false;
    }
    if (text.empty())
        return false;
    std::int32_t v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Trailing bytes or a value outside int32 fail, and value is then left unchanged.
    if (ec != std::errc() || ptr != text.data() + text.size())
        return false;
    value = v;
    return true;
}

} // namespace pelorix
