/*
 * Wraps ICU for UTF-8 work: validating, repairing invalid bytes as U+FFFD, splitting into extended
 * grapheme clusters, converting to and from code points, testing general categories, lower-casing,
 * and finding where a character split across reads begins. sanitizeUtf8 and sanitizedUtf8Size
 * share one walk, forEachRepairedPiece, so the size always matches the text. Every grapheme
 * function sanitises first and then walks ICU character boundaries through forEachBoundary, whose
 * callback returns false to stop early.
 */
#include "platform/Text.hpp"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace tovi::text {
namespace {

// Length of the valid sequence starting at `at`, or 0 when it is invalid or incomplete.
std::size_t validSequenceLength(std::string_view s, std::size_t at)
{
    int32_t i = static_cast<int32_t>(at);
    UChar32 c;
    // U8_NEXT moves i past what it read and sets c negative for an invalid or truncated sequence,
    // so i minus `at` is the sequence length: at the lead byte C3 of "é" (C3 A9), i moves by 2.
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
    if (c < 0)
        return 0;
    return static_cast<std::size_t>(i) - at;
}

template<typename Fn>
void forEachBoundary(std::string_view validUtf8, Fn&& fn)
{
    UErrorCode status = U_ZERO_ERROR;
    // The UText reads the UTF-8 bytes in place, so the boundaries the iterator reports are byte
    // offsets into validUtf8.
    UText* ut = utext_openUTF8(nullptr, validUtf8.data(), static_cast<int64_t>(validUtf8.size()), &status);
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        if (ut)
            utext_close(ut);
        return;
    }
    it->setText(ut, status);
    int32_t start = it->first();
    // Each pair of consecutive boundaries is one cluster. For empty text, next() returns DONE at
    // once and fn is never called.
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        if (!fn(static_cast<std::size_t>(start), static_cast<std::size_t>(end)))
            break;
    }
    utext_close(ut);
}

} // namespace

bool isValidUtf8(std::string_view bytes)
{
    // For "a" C3 A9, 'a' advances i by 1 and the two-byte sequence advances it by 2, reaching 3
    // and returning true.
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t n = validSequenceLength(bytes, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

namespace {

// Walks `bytes` as sanitizeUtf8 reads them: `keep` gets each valid sequence, `replace` each
// maximal invalid subpart (which becomes one U+FFFD).
template<typename Keep, typename Replace>
void forEachRepairedPiece(std::string_view bytes, Keep&& keep, Replace&& replace)
{
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            // An ASCII run is copied as one piece: most output is ASCII.
            std::size_t end = i + 1;
            while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) < 0x80)
                ++end;
            keep(bytes.substr(i, end - i));
            i = end;
            continue;
        }
        std::size_t n = validSequenceLength(bytes, i);
        if (n == 0) {
            // U8_NEXT consumed the maximal invalid subpart; replace it with one U+FFFD.
            int32_t j = static_cast<int32_t>(i);
            UChar32 c;
            U8_NEXT(reinterpret_cast<const uint8_t*>(bytes.data()), j, static_cast<int32_t>(bytes.size()), c);
            replace();
            // For E2 82 followed by 'A', U8_NEXT moves j past both bytes, so they become one
            // U+FFFD and the walk resumes at 'A'. The i + 1 fallback still makes progress if j did
            // not move.
            i = static_cast<std::size_t>(j) > i ? static_cast<std::size_t>(j) : i + 1;
        } else {
            keep(bytes.substr(i, n));
            i += n;
        }
    }
}

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

} // namespace

std::string sanitizeUtf8(std::string_view bytes)
{
    // Valid input is copied whole, skipping the piecewise rebuild.
    if (isValidUtf8(bytes))
        return std::string(bytes);
    std::string out;
    // Each replacement can grow the output, since one invalid byte becomes three bytes. The extra
    // 8 only avoids early reallocation for a few of them.
    out.reserve(bytes.size() + 8);
    forEachRepairedPiece(
        bytes, [&](std::string_view piece) { out.append(piece); }, [&] { out.append(kReplacementCharacter); });
    return out;
}

std::size_t sanitizedUtf8Size(std::string_view bytes)
{
    std::size_t size = 0;
    forEachRepairedPiece(
        bytes, [&](std::string_view piece) { size += piece.size(); }, [&] { size += kReplacementCharacter.size(); });
    return size;
}

std::vector<std::string> graphemeClusters(std::string_view utf8)
{
    // Sanitising first means ICU only sees valid UTF-8, and the offsets always fall inside
    // `valid`.
    const std::string valid = sanitizeUtf8(utf8);
    std::vector<std::string> out;
    forEachBoundary(valid, [&](std::size_t start, std::size_t end) {
        out.emplace_back(valid.substr(start, end - start));
        return true;
    });
    return out;
}

std::size_t graphemeCount(std::string_view utf8)
{
    const std::string valid = sanitizeUtf8(utf8);
    std::size_t count = 0;
    forEachBoundary(valid, [&](std::size_t, std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string graphemePrefix(std::string_view utf8, std::size_t count)
{
    const std::string valid = sanitizeUtf8(utf8);
    if (count == 0)
        return {};
    std::size_t seen = 0, cut = valid.size();
    forEachBoundary(valid, [&](std::size_t, std::size_t end) {
        // For "ab" with count 1, the first cluster (0,1) sets cut to 1, giving "a". When there are
        // fewer clusters than count, cut stays at the full size and the whole text is returned.
        if (++seen == count) {
            cut = end;
            return false;
        }
        return true;
    });
    return valid.substr(0, cut);
}

std::string prefixWithinBytes(std::string_view utf8, std::size_t maxBytes)
{
    const std::string valid = sanitizeUtf8(utf8);
    // Text within the budget is returned without segmenting.
    if (valid.size() <= maxBytes)
        return valid;
    std::size_t cut = 0;
    forEachBoundary(valid, [&](std::size_t, std::size_t end) {
        if (end > maxBytes)
            return false;
        cut = end;
        return true;
    });
    // For "e" plus U+0301 (3 bytes, one cluster) with maxBytes 2, no cluster fits. The loop below
    // then takes 'e' (1 byte), stops because the 2-byte mark would reach 3, and cuts at 1.
    if (cut == 0) {
        // One cluster is longer than the budget: cut at the last code-point boundary.
        std::size_t i = 0;
        while (i < valid.size()) {
            std::size_t n = validSequenceLength(valid, i);
            // Stops at the first code point that would pass the budget. With maxBytes 0, cut stays
            // 0 and the result is empty.
            if (n == 0 || i + n > maxBytes)
                break;
            i += n;
        }
        cut = i;
    }
    return valid.substr(0, cut);
}

std::string_view firstLine(std::string_view text)
{
    std::size_t end = text.find_first_of("\r\n");
    return end == std::string_view::npos ? text : text.substr(0, end);
}

std::u32string decode(std::string_view utf8)
{
    std::u32string out;
    // Each code point takes at least one byte, so the byte count bounds the result size.
    out.reserve(utf8.size());
    int32_t i = 0;
    const int32_t length = static_cast<int32_t>(utf8.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(reinterpret_cast<const uint8_t*>(utf8.data()), i, length, c);
        // Each invalid subpart U8_NEXT consumes becomes a single U+FFFD.
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

std::string encode(char32_t codePoint)
{
    char buffer[4];
    int32_t i = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buffer), i, 4, static_cast<UChar32>(codePoint), error);
    // U8_APPEND fails for surrogates and values above U+10FFFF, which then encode as the
    // replacement character's bytes.
    if (error)
        return "\xEF\xBF\xBD";
    return std::string(buffer, static_cast<std::size_t>(i));
}

std::string encode(std::u32string_view codePoints)
{
    std::string out;
    for (char32_t c : codePoints)
        out += encode(c);
    return out;
}

bool isLetter(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0; }
bool isMark(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0; }
// Only category Nd matches, while isNumber also accepts the other N categories.
bool isDecimalDigit(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER; }
bool isNumber(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0; }
bool isWhitespace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::string toLower(std::string_view utf8)
{
    // ICU's fromUTF8 turns ill-formed input into U+FFFD before lowering.
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    s.toLower(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::size_t completeUtf8Prefix(std::string_view bytes)
{
    // Look back at most three bytes for the start of an unfinished sequence.
    const std::size_t n = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        unsigned char b = static_cast<unsigned char>(bytes[n - back]);
        if ((b & 0xC0) == 0x80)
            continue; // continuation byte: keep looking for the lead
        // The lead byte's pattern gives the full sequence length. Bytes that are not a known lead
        // count as 1, meaning nothing is pending. For "ab" C3 A9, back reaches 2 at C3 with need
        // 2, which is not more than 2, so the result is 4. For a lone E2 82, need 3 exceeds back
        // 2, so the result is 0.
        std::size_t need = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
        if (need > back)
            return n - back;
        return n;
    }
    // Reached for empty input, or when the last three bytes are all continuation bytes.
    return n;
}

} // namespace tovi::text
