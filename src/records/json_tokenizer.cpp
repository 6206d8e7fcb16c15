// The pull tokenizer over a chunked source.
//
// Sections:
//   Failure texts and tables  the error wording, the plain-byte table, small helpers
//   Position and peeking      positions, failures, refilling, white space, peek()
//   Literals                  null, true, false
//   Strings                   escapes, UTF-8 checks, read_string
//   Numbers                   read_number
//   Containers                objects, arrays, keys, skipping, finish()
#include "records/json_tokenizer.h"

#include <bit>
#include <cassert>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "records/hex.h"

namespace halvic::json {

namespace {

constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kEofObject = "EOF while parsing an object";
constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kExpectedValue = "expected value";
constexpr const char* kExpectedColon = "expected `:`";
constexpr const char* kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr const char* kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr const char* kKeyMustBeString = "key must be a string";
constexpr const char* kTrailingComma = "trailing comma";
constexpr const char* kTrailingCharacters = "trailing characters";
constexpr const char* kInvalidEscape = "invalid escape";
constexpr const char* kInvalidCodePoint = "invalid unicode code point";
constexpr const char* kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr const char* kInvalidNumber = "invalid number";
constexpr const char* kControlCharacter = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* kExpectedIdent = "expected ident";

// Marks on skip_stack_ that tell skip_value which closing bracket and which separator rules apply.
constexpr std::uint8_t kArray = 0;
constexpr std::uint8_t kObject = 1;

// Bytes that a string can hold as they are; everything else ends the fast scan.
struct PlainTable {
    bool plain[256];
    constexpr PlainTable() : plain() {
        // Bytes from 0x80 up are not plain, which sends them through the UTF-8 check.
        for (int c = 0; c < 256; ++c) plain[c] = c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
    }
};
constexpr PlainTable kPlain;

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Eight bytes with the first one in the lowest bits, whatever the machine's order, so
// that the lowest flag of special_bytes() names the first special byte.
inline std::uint64_t load_word(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// The high bit of every byte that is not plain (quote, backslash, below 0x20, non-ASCII).
// A borrow of the subtractions can also flag a plain byte, but only one after a truly
// flagged byte: the lowest flag is always exact.
inline std::uint64_t special_bytes(std::uint64_t w) {
    // The XOR turns a matching byte into zero, and zero bytes are what the tests below detect.
    const std::uint64_t quote = w ^ (kOnes * '"');
    const std::uint64_t backslash = w ^ (kOnes * '\\');
    // Subtracting 0x20 sets the high bit of a smaller byte: 0x0A becomes 0xEA. Masking with ~w
    // leaves out bytes whose high bit was set to begin with.
    const std::uint64_t below_space = (w - kOnes * 0x20) & ~w;
    // A zero byte less one is 0xFF and its complement is 0xFF, so the high bit survives. For 'A'
    // the XOR gives 0x63, and 0x62 & 0x9C is 0.
    const std::uint64_t has_quote = (quote - kOnes) & ~quote;
    const std::uint64_t has_backslash = (backslash - kOnes) & ~backslash;
    // w itself contributes the bytes from 0x80 up. The caller tests just for nonzero, so the byte
    // order of the machine doesn't matter.
    return (below_space | has_quote | has_backslash | w) & kHighs;
}

// The index of the first special byte of the eight at p, 8 when all are plain.
inline std::ptrdiff_t first_special_of_word(const char* p) {
    return std::countr_zero(special_bytes(load_word(p))) / 8;
}

#if defined(__SSE2__)
// Sixteen bytes at once where the machine has SSE2 (all of x86-64). Compared as signed
// bytes, the control characters and the non-ASCII bytes (negative) are both less than
// 0x20, so three comparisons find every special byte.
constexpr std::ptrdiff_t kBlock = 16;
inline std::ptrdiff_t first_special_of_block(const char* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i special = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
        _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)));
    // The bit above the block's sixteen stands for "none".
    return std::countr_zero(static_cast<unsigned>(_mm_movemask_epi8(special)) | 0x10000u);
}
#else
constexpr std::ptrdiff_t kBlock = 8;
inline std::ptrdiff_t first_special_of_block(const char* p) { return first_special_of_word(p); }
#endif

// The first byte from p on that is not plain, or end: a block at a time, then a word,
// then byte by byte at the end of the chunk.
inline const char* find_special(const char* p, const char* end) {
    while (end - p >= kBlock) {
        const std::ptrdiff_t at = first_special_of_block(p);
        if (at < kBlock) return p + at;
        p += kBlock;
    }
    if (end - p >= 8) {
        const std::ptrdiff_t at = first_special_of_word(p);
        if (at < 8) return p + at;
        p += 8;
    }
    while (p < end && kPlain.plain[static_cast<unsigned char>(*p)]) ++p;
    return p;
}

// What a UTF-8 lead byte asks of the bytes after it: how many continuation bytes, and the
// range of the first one (narrowed so that overlong forms, encoded surrogates and code
// points above U+10FFFF fail). `more` is 0 for a byte that cannot lead a sequence.
struct Utf8Lead {
    int more = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
};

constexpr Utf8Lead utf8_lead(unsigned char lead) {
    Utf8Lead out;
    if (lead >= 0xC2 && lead <= 0xDF) {
        out.more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        out.more = 2;
        if (lead == 0xE0) out.low = 0xA0;
        if (lead == 0xED) out.high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        out.more = 3;
        if (lead == 0xF0) out.low = 0x90;
        if (lead == 0xF4) out.high = 0x8F;
    }
    return out;
}

// The length of the valid multi-byte sequence at p when it lies whole before end; 0 when
// it is invalid or cut off by the end of the chunk (the general string loop then
// decides, with its failure texts and refills).
inline int whole_utf8_length(const char* p, const char* end) {
    const Utf8Lead lead = utf8_lead(static_cast<unsigned char>(*p));
    if (lead.more == 0 || end - p <= lead.more) return 0;
    const auto second = static_cast<unsigned char>(p[1]);
    if (second < lead.low || second > lead.high) return 0;
    for (int i = 2; i <= lead.more; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        if (c < 0x80 || c > 0xBF) return 0;
    }
    return lead.more + 1;
}

// Takes an int so that the -1 of peek_byte at the end of the input is simply not a digit.
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Expects a code point up to U+10FFFF that is no surrogate; scan_escape rejects or combines
// surrogates before calling. For U+00FC the two-byte branch writes 0xC3 0xBC, and U+1F600 takes
// the last branch as F0 9F 98 80.
void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Fills the buffer from its end, as the digits come out lowest first. The do loop makes 0 print as
// "0", and 64 bits need at most 20 digits.
std::string decimal(std::uint64_t v) {
    char digits[24];
    char* p = digits + sizeof digits;
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    return std::string(p, digits + sizeof digits);
}

}  // namespace

// The source is referred to, not owned, so it must outlive the tokenizer.
Tokenizer::Tokenizer(ByteSource& source) : source_(source) {}

// The column is the number of bytes consumed since the line began, so it names the last consumed
// byte counting from 1. A two-byte character takes two columns.
Position Tokenizer::position() const {
    const std::uint64_t consumed = chunk_offset_ + static_cast<std::uint64_t>(cursor_ - chunk_begin_);
    return Position{line_, consumed - line_start_};
}

// Leaves by exception. Callers rely on that and carry on below a failed check as if it had passed.
void Tokenizer::fail(std::string_view message) const {
    const Position at = position();
    std::string text(message);
    text += " at line ";
    text += decimal(at.line);
    text += " column ";
    text += decimal(at.column);
    throw ReadFailure(std::move(text));
}

// Fails at the byte about to be read: it is consumed first so that the position names it.
void Tokenizer::fail_at_next(std::string_view message) {
    // At the end of the input there is nothing to consume, and the position stays at the last
    // byte.
    if (cursor_ < end_) ++cursor_;
    fail(message);
}

// Call this with the current chunk used up: whatever is left between cursor_ and end_ would be
// dropped.
bool Tokenizer::refill() {
    // Once the end was seen the source is not asked again.
    if (at_end_) return false;
    // Counted before next_chunk(), which ends the validity of the old view and of these pointers.
    chunk_offset_ += static_cast<std::uint64_t>(end_ - chunk_begin_);
    const std::string_view chunk = source_.next_chunk();
    if (chunk.empty()) {
        at_end_ = true;
        // With all three equal, position() adds nothing to chunk_offset_ and each later read comes
        // back to refill().
        chunk_begin_ = cursor_ = end_ = nullptr;
        // A broken input is reported with the source's own reason instead of as an unexpected end.
        if (auto reason = source_.failure()) fail(*reason);
        return false;
    }
    chunk_begin_ = cursor_ = chunk.data();
    end_ = cursor_ + chunk.size();
    return true;
}

// The next byte without consuming it, or -1 at the end of the input.
inline int Tokenizer::peek_byte() {
    if (cursor_ == end_ && !refill()) return -1;
    return static_cast<unsigned char>(*cursor_);
}

// Skips white space and returns the next byte (not consumed), or -1 at the end. Any
// byte above the space ends white space: that common case is kept inline, the rest
// (white space, refills) is skip_white_slow().
inline int Tokenizer::skip_white() {
    if (cursor_ < end_) {
        const auto c = static_cast<unsigned char>(*cursor_);
        if (c > ' ') return c;
    }
    return skip_white_slow();
}

// Line feeds can only be consumed here (inside strings they are control characters), so
// this is the only place that counts lines.
int Tokenizer::skip_white_slow() {
    for (;;) {
        while (cursor_ < end_) {
            const unsigned char c = static_cast<unsigned char>(*cursor_);
            if (c == ' ' || c == '\t' || c == '\r') {
                ++cursor_;
            } else if (c == '\n') {
                ++cursor_;
                ++line_;
                line_start_ = chunk_offset_ + static_cast<std::uint64_t>(cursor_ - chunk_begin_);
            } else {
                return c;
            }
        }
        if (!refill()) return -1;
    }
}

namespace {

// The kind of value each byte begins, looked up rather than switched on: a jump table's
// indirect branch is often mispredicted when the kinds of the values follow each other
// in no fixed pattern.
struct ValueKindTable {
    static constexpr std::uint8_t kNone = 0xFF;
    std::uint8_t kind[256];
    constexpr ValueKindTable() : kind() {
        for (std::uint8_t& k : kind) k = kNone;
        kind['n'] = static_cast<std::uint8_t>(ValueKind::Null);
        kind['t'] = kind['f'] = static_cast<std::uint8_t>(ValueKind::Boolean);
        kind['"'] = static_cast<std::uint8_t>(ValueKind::String);
        kind['['] = static_cast<std::uint8_t>(ValueKind::Array);
        kind['{'] = static_cast<std::uint8_t>(ValueKind::Object);
        kind['-'] = static_cast<std::uint8_t>(ValueKind::Number);
        for (int c = '0'; c <= '9'; ++c) kind[c] = static_cast<std::uint8_t>(ValueKind::Number);
    }
};
constexpr ValueKindTable kValueKinds;

}  // namespace

ValueKind Tokenizer::peek() {
    const int c = skip_white();
    if (c == -1) fail(kEofValue);
    const std::uint8_t kind = kValueKinds.kind[c];
    if (kind == ValueKindTable::kNone) fail_at_next(kExpectedValue);
    return static_cast<ValueKind>(kind);
}

// ---------------------------------------------------------------------------------------
// Literals

// The rest of a literal after its first byte. Where the chunk holds all of it, one
// comparison does; byte by byte otherwise, and for the failures.
void Tokenizer::expect_literal(std::string_view rest) {
    if (end_ - cursor_ >= static_cast<std::ptrdiff_t>(rest.size()) && std::memcmp(cursor_, rest.data(), rest.size()) == 0) {
        cursor_ += rest.size();
        return;
    }
    for (const char expected : rest) {
        const int c = peek_byte();
        if (c == -1) fail(kEofValue);
        ++cursor_;
        if (c != static_cast<unsigned char>(expected)) fail(kExpectedIdent);
    }
}

void Tokenizer::read_null() {
    const int c = skip_white();
    if (c != 'n') {
        if (c == -1) fail(kEofValue);
        fail_at_next(kExpectedValue);
    }
    ++cursor_;
    expect_literal("ull");
}

bool Tokenizer::read_bool() {
    const int c = skip_white();
    if (c == 't') {
        ++cursor_;
        expect_literal("rue");
        return true;
    }
    if (c == 'f') {
        ++cursor_;
        expect_literal("alse");
        return false;
    }
    if (c == -1) fail(kEofValue);
    // This throws, which is why no return follows.
    fail_at_next(kExpectedValue);
}

// ---------------------------------------------------------------------------------------
// Strings

// Reads four hex digits of a \u escape.
unsigned Tokenizer::read_hex4() {
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
        const int c = peek_byte();
        if (c == -1) fail(kEofString);
        ++cursor_;
        const int digit = hex_digit_value(c);
        if (digit < 0) fail(kInvalidEscape);
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

// After the backslash: one escape, decoded into text_ when Store.
template <bool Store>
void Tokenizer::scan_escape() {
    // With Store false the escape is checked just as strictly, but nothing is written to text_.
    const int c = peek_byte();
    if (c == -1) fail(kEofString);
    ++cursor_;
    char simple = 0;
    switch (c) {
    case '"': simple = '"'; break;
    case '\\': simple = '\\'; break;
    case '/': simple = '/'; break;
    case 'b': simple = '\b'; break;
    case 'f': simple = '\f'; break;
    case 'n': simple = '\n'; break;
    case 'r': simple = '\r'; break;
    case 't': simple = '\t'; break;
    case 'u': {
        unsigned cp = read_hex4();
        // A trailing surrogate can't come first.
        if (cp >= 0xDC00 && cp <= 0xDFFF) fail(kLoneSurrogate);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A leading surrogate must be followed at once by an escaped trailing one.
            for (const char expected : {'\\', 'u'}) {
                const int next = peek_byte();
                if (next == -1) fail(kEofString);
                ++cursor_;
                if (next != expected) fail(kLoneSurrogate);
            }
            const unsigned low = read_hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail(kLoneSurrogate);
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if constexpr (Store) append_utf8(text_, cp);
        return;
    }
    default: fail(kInvalidEscape);
    }
    if constexpr (Store) text_ += simple;
}

// One multi-byte UTF-8 sequence whose lead byte is already consumed. Rejects overlong
// forms, encoded surrogates, code points above U+10FFFF and truncated sequences.
template <bool Store>
void Tokenizer::scan_utf8(unsigned char lead) {
    const Utf8Lead expected = utf8_lead(lead);
    if (expected.more == 0) fail(kInvalidCodePoint);
    unsigned char low = expected.low;
    unsigned char high = expected.high;
    char bytes[4] = {static_cast<char>(lead)};
    for (int i = 1; i <= expected.more; ++i) {
        const int c = peek_byte();
        if (c == -1) fail(kEofString);
        if (c < low || c > high) fail_at_next(kInvalidCodePoint);
        ++cursor_;
        bytes[i] = static_cast<char>(c);
        low = 0x80;
        high = 0xBF;
    }
    if constexpr (Store) text_.append(bytes, static_cast<std::size_t>(expected.more + 1));
}

// After the opening quote, up to and including the closing one. Most strings are short
// and plain: their closing quote is the first special byte of the first block, and the
// text is a view of the chunk. Everything else goes to scan_long_string(), out of line,
// so that this common case stays small enough to need no registers saved.
template <bool Store>
inline std::string_view Tokenizer::scan_string() {
    const char* const start = cursor_;
    if (end_ - start >= kBlock) {
        const char* const p = start + first_special_of_block(start);
        if (p < start + kBlock && *p == '"') {
            cursor_ = p + 1;
            return {start, static_cast<std::size_t>(p - start)};
        }
    }
    return scan_long_string<Store>(start);
}

// Long strings and those with non-ASCII text are still only checked while they lie whole
// in the chunk with no escape, and the text is a view of the chunk. At the first escape,
// the end of the chunk or anything invalid, the general loop takes over: it handles
// refills, escapes and UTF-8 sequences across chunk ends, owns every failure, and gathers
// the text in text_ when Store.
template <bool Store>
std::string_view Tokenizer::scan_long_string(const char* start) {
    const char* p = start;
    for (;;) {
        p = find_special(p, end_);
        if (p == end_) break;
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"') {
            cursor_ = p + 1;
            return {start, static_cast<std::size_t>(p - start)};
        }
        if (c < 0x80) break;  // an escape or a control character
        const int length = whole_utf8_length(p, end_);
        if (length == 0) break;
        p += length;
    }
    if constexpr (Store) text_.assign(start, p);
    cursor_ = p;
    for (;;) {
        p = find_special(cursor_, end_);
        if constexpr (Store) text_.append(cursor_, static_cast<std::size_t>(p - cursor_));
        cursor_ = p;
        if (p == end_) {
            if (!refill()) fail(kEofString);
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(*p);
        ++cursor_;
        if (c == '"') break;
        if (c == '\\') {
            scan_escape<Store>();
        } else if (c < 0x20) {
            fail(kControlCharacter);
        } else {
            scan_utf8<Store>(c);
        }
    }
    if constexpr (Store) return text_;
    return {};
}

std::string_view Tokenizer::read_string() {
    const int c = skip_white();
    if (c != '"') {
        if (c == -1) fail(kEofValue);
        fail_at_next(kExpectedValue);
    }
    ++cursor_;
    return scan_string<true>();
}

// ---------------------------------------------------------------------------------------
// Numbers

Number Tokenizer::read_number() {
    int c = skip_white();
    number_.clear();
    Number n;
    bool negative = false;
    if (c == '-') {
        negative = true;
        number_ += '-';
        ++cursor_;
        c = peek_byte();
    }
    std::uint64_t magnitude = 0;
    bool too_big = false;
    bool integer = true;
    if (c == '0') {
        number_ += '0';
        ++cursor_;
        c = peek_byte();
        // A leading zero must stand alone, so 01 fails at the 1.
        if (is_digit(c)) fail_at_next(kInvalidNumber);
    } else if (is_digit(c)) {
        for (;;) {
            const char* p = cursor_;
            while (p < end_ && is_digit(static_cast<unsigned char>(*p))) {
                const std::uint64_t digit = static_cast<std::uint64_t>(*p - '0');
                // Tests for overflow before it happens. With 1844674407370955161 so far, a 5 still
                // fits and gives the largest 64-bit value; a 6 sets too_big.
                if (magnitude > (UINT64_MAX - digit) / 10) too_big = true;
                // May wrap after an overflow, which does no harm: too_big stays set and the
                // magnitude is then not used.
                magnitude = magnitude * 10 + digit;
                ++p;
            }
            number_.append(cursor_, static_cast<std::size_t>(p - cursor_));
            cursor_ = p;
            // Ends at a non-digit or at the end of the input; otherwise the number goes on in the
            // next chunk.
            if (p < end_ || !refill()) break;
        }
        c = peek_byte();
    } else {
        if (c == -1) fail(kEofValue);
        // After a minus sign the text is already a number, so "-x" is an invalid number while a
        // bare x is an unexpected value.
        fail_at_next(negative ? kInvalidNumber : kExpectedValue);
    }
    // Reads one or more digits for the fraction and the exponent. It updates c by reference, so
    // the exponent test sees the byte after the fraction.
    auto digits = [&](const char* missing) {
        if (!is_digit(c)) {
            if (c == -1) fail(kEofValue);
            fail_at_next(missing);
        }
        for (;;) {
            const char* p = cursor_;
            while (p < end_ && is_digit(static_cast<unsigned char>(*p))) ++p;
            number_.append(cursor_, static_cast<std::size_t>(p - cursor_));
            cursor_ = p;
            if (p < end_ || !refill()) break;
        }
        c = peek_byte();
    };
    if (c == '.') {
        integer = false;
        number_ += '.';
        ++cursor_;
        c = peek_byte();
        digits(kInvalidNumber);
    }
    if (c == 'e' || c == 'E') {
        integer = false;
        number_ += static_cast<char>(c);
        ++cursor_;
        c = peek_byte();
        if (c == '+' || c == '-') {
            number_ += static_cast<char>(c);
            ++cursor_;
            c = peek_byte();
        }
        digits(kInvalidNumber);
    }
    n.text = number_;
    // Decided by spelling, not by value: 1e2 and 1.0 are NonInteger, as are integers too large for
    // 64 bits. Their digits remain available in text.
    if (!integer || too_big) {
        n.form = Number::Form::NonInteger;
    } else if (!negative) {
        n.form = Number::Form::Unsigned;
        n.unsigned_value = magnitude;
    } else if (magnitude == 0 || magnitude > std::uint64_t{1} << 63) {
        n.form = Number::Form::NonInteger;  // -0, or below the i64 range
    } else {
        n.form = Number::Form::Negative;
        // Negating magnitude directly would fail for 2^63, which int64 can't hold. Taking one off
        // first avoids that: 5 gives -4 - 1 = -5, and 2^63 gives the int64 minimum.
        n.negative_value = -static_cast<std::int64_t>(magnitude - 1) - 1;
    }
    return n;
}

// ---------------------------------------------------------------------------------------
// Containers

void Tokenizer::open_container(char bracket) {
    const int c = skip_white();
    if (c != bracket) {
        if (c == -1) fail(kEofValue);
        fail_at_next(kExpectedValue);
    }
    ++cursor_;
    // first_ has one entry per open container, 1 until its first member or element is reached. The
    // calls that consume a closing bracket pop it.
    first_.push_back(1);
}

void Tokenizer::begin_object() { open_container('{'); }

bool Tokenizer::next_key(std::string_view& key) {
    assert(!first_.empty());
    int c = skip_white();
    if (c == -1) fail(kEofObject);
    if (c == '}') {
        ++cursor_;
        first_.pop_back();
        return false;
    }
    if (first_.back()) {
        first_.back() = 0;
        if (c != '"') fail_at_next(kKeyMustBeString);
    } else {
        if (c != ',') fail_at_next(kExpectedObjectCommaOrEnd);
        ++cursor_;
        c = skip_white();
        if (c == -1) fail(kEofValue);
        if (c == '}') fail_at_next(kTrailingComma);
        if (c != '"') fail_at_next(kKeyMustBeString);
    }
    ++cursor_;
    key = scan_string<true>();
    if (cursor_ == end_ || *cursor_ != ':') {
        // Finding the colon may fetch the next chunk, which ends the view of this one.
        if (key.data() != text_.data()) {
            text_.assign(key);
            key = text_;
        }
        c = skip_white();
        if (c == -1) fail(kEofObject);
        if (c != ':') fail_at_next(kExpectedColon);
    }
    ++cursor_;
    return true;
}

void Tokenizer::begin_array() { open_container('['); }

// True leaves the element itself unread for the caller. In "[,1]" the first comma is therefore
// rejected by the value read, not here.
bool Tokenizer::next_element() {
    assert(!first_.empty());
    int c = skip_white();
    if (c == -1) fail(kEofList);
    if (c == ']') {
        ++cursor_;
        first_.pop_back();
        return false;
    }
    if (first_.back()) {
        first_.back() = 0;
        return true;
    }
    if (c != ',') fail_at_next(kExpectedListCommaOrEnd);
    ++cursor_;
    c = skip_white();
    if (c == -1) fail(kEofValue);
    if (c == ']') fail_at_next(kTrailingComma);
    return true;
}

// Closes an array whose expected elements have all been read, where next_element would accept a
// further one.
void Tokenizer::end_array() {
    assert(!first_.empty());
    const int c = skip_white();
    if (c == ']') {
        ++cursor_;
        first_.pop_back();
        return;
    }
    if (c == -1) fail(kEofList);
    if (c == ',') {
        ++cursor_;
        // Separates [1,2,] from [1,2,3] when two elements were wanted: the first is a trailing
        // comma, the second fails at the 3 as trailing characters.
        if (skip_white() == ']') fail_at_next(kTrailingComma);
    }
    fail_at_next(kTrailingCharacters);
}

// A member name and its colon, inside skip_value.
void Tokenizer::skip_key() {
    ++cursor_;  // the opening quote, already seen
    // The name is checked as strictly as one that is kept, but not stored.
    scan_string<false>();
    const int c = skip_white();
    if (c == -1) fail(kEofObject);
    if (c != ':') fail_at_next(kExpectedColon);
    ++cursor_;
}

// Consumes one whole value of any kind, checking its syntax on the way. first_ is untouched, so an
// enclosing next_key or next_element carries on as after a normal read.
void Tokenizer::skip_value() {
    // Containers are tracked on skip_stack_ instead of the call stack, so any depth fits.
    std::vector<std::uint8_t>& open = skip_stack_;
    open.clear();
    for (;;) {
        // One value begins here.
        int c = skip_white();
        switch (c) {
        case -1: fail(kEofValue);
        case '"':
            ++cursor_;
            scan_string<false>();
            break;
        case 'n': read_null(); break;
        case 't':
        case 'f': read_bool(); break;
        case '[':
            ++cursor_;
            c = skip_white();
            // An empty container is a complete value at once and isn't pushed; the closing loop
            // would otherwise look for its bracket a second time.
            if (c == ']') {
                ++cursor_;
                break;
            }
            if (c == -1) fail(kEofList);
            open.push_back(kArray);
            continue;
        case '{':
            ++cursor_;
            c = skip_white();
            if (c == '}') {
                ++cursor_;
                break;
            }
            if (c == -1) fail(kEofObject);
            if (c != '"') fail_at_next(kKeyMustBeString);
            skip_key();
            // Pushed with the first key already consumed, so the next round of the outer loop
            // starts at that member's value.
            open.push_back(kObject);
            continue;
        default:
            if (c == '-' || is_digit(c)) {
                // Run for its checks and its advance; the result is dropped.
                read_number();
                break;
            }
            fail_at_next(kExpectedValue);
        }
        // The value is complete: close containers until one wants another value.
        bool more = false;
        // In {"a":[1]} the 1 completes a value, then ] pops the array and } pops the object, which
        // empties the stack. A comma instead sets more and sends control back for another value.
        while (!open.empty() && !more) {
            c = skip_white();
            if (open.back() == kArray) {
                if (c == ']') {
                    ++cursor_;
                    open.pop_back();
                } else if (c == ',') {
                    ++cursor_;
                    c = skip_white();
                    if (c == -1) fail(kEofValue);
                    if (c == ']') fail_at_next(kTrailingComma);
                    more = true;
                } else if (c == -1) {
                    fail(kEofList);
                } else {
                    fail_at_next(kExpectedListCommaOrEnd);
                }
            } else {
                if (c == '}') {
                    ++cursor_;
                    open.pop_back();
                } else if (c == ',') {
                    ++cursor_;
                    c = skip_white();
                    if (c == -1) fail(kEofValue);
                    if (c == '}') fail_at_next(kTrailingComma);
                    if (c != '"') fail_at_next(kKeyMustBeString);
                    skip_key();
                    more = true;
                } else if (c == -1) {
                    fail(kEofObject);
                } else {
                    fail_at_next(kExpectedObjectCommaOrEnd);
                }
            }
        }
        // Without more, the inner loop stopped because the stack is empty, so the outermost value
        // is complete.
        if (!more) return;
    }
}

// Call it after the top-level value. It has to see the end of the input, so with a blocking source
// it waits until the producer ends the body.
void Tokenizer::finish() {
    if (skip_white() != -1) fail_at_next(kTrailingCharacters);
}

}  // namespace halvic::json
