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

#include <cassert>
#include <cstring>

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

constexpr std::uint8_t kArray = 0;
constexpr std::uint8_t kObject = 1;

// Bytes that a string can hold as they are; everything else ends the fast scan.
struct PlainTable {
    bool plain[256];
    constexpr PlainTable() : plain() {
        for (int c = 0; c < 256; ++c) plain[c] = c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
    }
};
constexpr PlainTable kPlain;

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Nonzero when one of the eight bytes is not plain. May also flag plain bytes above a
// flagged one (borrows), which only sends the caller to the byte loop a little early.
inline std::uint64_t special_bytes(std::uint64_t w) {
    const std::uint64_t quote = w ^ (kOnes * '"');
    const std::uint64_t backslash = w ^ (kOnes * '\\');
    const std::uint64_t below_space = (w - kOnes * 0x20) & ~w;
    const std::uint64_t has_quote = (quote - kOnes) & ~quote;
    const std::uint64_t has_backslash = (backslash - kOnes) & ~backslash;
    return (below_space | has_quote | has_backslash | w) & kHighs;
}

inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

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

Tokenizer::Tokenizer(ByteSource& source) : source_(source) {}

Position Tokenizer::position() const {
    const std::uint64_t consumed = chunk_offset_ + static_cast<std::uint64_t>(cursor_ - chunk_begin_);
    return Position{line_, consumed - line_start_};
}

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
    if (cursor_ < end_) ++cursor_;
    fail(message);
}

bool Tokenizer::refill() {
    if (at_end_) return false;
    chunk_offset_ += static_cast<std::uint64_t>(end_ - chunk_begin_);
    const std::string_view chunk = source_.next_chunk();
    if (chunk.empty()) {
        at_end_ = true;
        chunk_begin_ = cursor_ = end_ = nullptr;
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

// Skips white space and returns the next byte (not consumed), or -1 at the end. Line
// feeds can only be consumed here (inside strings they are control characters), so
// this is the only place that counts lines.
int Tokenizer::skip_white() {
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

ValueKind Tokenizer::peek() {
    switch (skip_white()) {
    case -1: fail(kEofValue);
    case 'n': return ValueKind::Null;
    case 't':
    case 'f': return ValueKind::Boolean;
    case '"': return ValueKind::String;
    case '[': return ValueKind::Array;
    case '{': return ValueKind::Object;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': return ValueKind::Number;
    default: fail_at_next(kExpectedValue);
    }
}

// ---------------------------------------------------------------------------------------
// Literals

void Tokenizer::expect_literal(const char* rest) {
    for (; *rest; ++rest) {
        const int c = peek_byte();
        if (c == -1) fail(kEofValue);
        ++cursor_;
        if (c != static_cast<unsigned char>(*rest)) fail(kExpectedIdent);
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
    int more;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        fail(kInvalidCodePoint);
    }
    char bytes[4] = {static_cast<char>(lead)};
    for (int i = 1; i <= more; ++i) {
        const int c = peek_byte();
        if (c == -1) fail(kEofString);
        if (c < low || c > high) fail_at_next(kInvalidCodePoint);
        ++cursor_;
        bytes[i] = static_cast<char>(c);
        low = 0x80;
        high = 0xBF;
    }
    if constexpr (Store) text_.append(bytes, static_cast<std::size_t>(more + 1));
}

// After the opening quote, up to and including the closing one.
template <bool Store>
void Tokenizer::scan_string() {
    for (;;) {
        const char* p = cursor_;
        // Plain bytes: eight at a time, then one at a time.
        while (end_ - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (special_bytes(word)) break;
            p += 8;
        }
        while (p < end_ && kPlain.plain[static_cast<unsigned char>(*p)]) ++p;
        if constexpr (Store) text_.append(cursor_, static_cast<std::size_t>(p - cursor_));
        cursor_ = p;
        if (p == end_) {
            if (!refill()) fail(kEofString);
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(*p);
        if (kPlain.plain[c]) continue;  // the word test stopped early
        ++cursor_;
        if (c == '"') return;
        if (c == '\\') {
            scan_escape<Store>();
        } else if (c < 0x20) {
            fail(kControlCharacter);
        } else {
            scan_utf8<Store>(c);
        }
    }
}

const std::string& Tokenizer::read_string() {
    const int c = skip_white();
    if (c != '"') {
        if (c == -1) fail(kEofValue);
        fail_at_next(kExpectedValue);
    }
    ++cursor_;
    text_.clear();
    scan_string<true>();
    return text_;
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
        if (is_digit(c)) fail_at_next(kInvalidNumber);
    } else if (is_digit(c)) {
        for (;;) {
            const char* p = cursor_;
            while (p < end_ && is_digit(static_cast<unsigned char>(*p))) {
                const std::uint64_t digit = static_cast<std::uint64_t>(*p - '0');
                if (magnitude > (UINT64_MAX - digit) / 10) too_big = true;
                magnitude = magnitude * 10 + digit;
                ++p;
            }
            number_.append(cursor_, static_cast<std::size_t>(p - cursor_));
            cursor_ = p;
            if (p < end_ || !refill()) break;
        }
        c = peek_byte();
    } else {
        if (c == -1) fail(kEofValue);
        fail_at_next(negative ? kInvalidNumber : kExpectedValue);
    }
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
    if (!integer || too_big) {
        n.form = Number::Form::NonInteger;
    } else if (!negative) {
        n.form = Number::Form::Unsigned;
        n.unsigned_value = magnitude;
    } else if (magnitude == 0 || magnitude > std::uint64_t{1} << 63) {
        n.form = Number::Form::NonInteger;  // -0, or below the i64 range
    } else {
        n.form = Number::Form::Negative;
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
    text_.clear();
    scan_string<true>();
    c = skip_white();
    if (c == -1) fail(kEofObject);
    if (c != ':') fail_at_next(kExpectedColon);
    ++cursor_;
    key = text_;
    return true;
}

void Tokenizer::begin_array() { open_container('['); }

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
        if (skip_white() == ']') fail_at_next(kTrailingComma);
    }
    fail_at_next(kTrailingCharacters);
}

// A member name and its colon, inside skip_value.
void Tokenizer::skip_key() {
    ++cursor_;  // the opening quote, already seen
    scan_string<false>();
    const int c = skip_white();
    if (c == -1) fail(kEofObject);
    if (c != ':') fail_at_next(kExpectedColon);
    ++cursor_;
}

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
            open.push_back(kObject);
            continue;
        default:
            if (c == '-' || is_digit(c)) {
                read_number();
                break;
            }
            fail_at_next(kExpectedValue);
        }
        // The value is complete: close containers until one wants another value.
        bool more = false;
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
        if (!more) return;
    }
}

void Tokenizer::finish() {
    if (skip_white() != -1) fail_at_next(kTrailingCharacters);
}

}  // namespace halvic::json
