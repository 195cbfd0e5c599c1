// Reading JSON text into records without a Json::Value tree.
//
// A text is read in two steps.  First it is checked from end to end by the
// JSON grammar (RFC 8259, with /* */ and // comments where white space may
// stand, nesting limited to 1000 levels): a malformed text changes no record.
// Then each record reads its members straight from the checked text, in
// registration order, through JsonSpan: only scalars become (small)
// Json::Values, so that they go through the very conversion rules of
// FromJsonValue.  Numbers are typed as the JSON library types them: integers
// that fit int64 are signed, larger ones up to uint64 unsigned, all others
// reals (read without the locale).  A "\u" escape of a high surrogate must be
// followed by a second "\u" escape, whose value completes the pair.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "common/jsonobject.h"
#include "common/textencoding.h"
#include "platform/soui/core/sstring.h"

namespace {

constexpr int kMaxDepth = 1000;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Past white space and comments; null at an unterminated comment.
const char* SkipSpace(const char* p, const char* end) {
    for (;;) {
        while (p < end && IsSpace(*p)) ++p;
        if (end - p < 2 || p[0] != '/') return p;
        if (p[1] == '/') {
            p += 2;
            while (p < end && *p != '\n' && *p != '\r') ++p;
        } else if (p[1] == '*') {
            const char* close = nullptr;
            for (const char* q = p + 2; q + 1 < end; ++q) {
                if (q[0] == '*' && q[1] == '/') {
                    close = q;
                    break;
                }
            }
            if (!close) return nullptr;
            p = close + 2;
        } else {
            return p;
        }
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The four hex digits at p; -1 when they are not there.
int Hex4(const char* p, const char* end) {
    if (end - p < 4) return -1;
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = HexDigit(p[i]);
        if (d < 0) return -1;
        value = value * 16 + d;
    }
    return value;
}

// Past a string whose opening quote is at p; null when malformed.
const char* ScanString(const char* p, const char* end) {
    for (++p; p < end; ++p) {
        if (*p == '"') return p + 1;
        if (*p != '\\') continue;
        if (++p == end) return nullptr;
        switch (*p) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                break;
            case 'u': {
                const int unit = Hex4(p + 1, end);
                if (unit < 0) return nullptr;
                p += 4;
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    if (end - p < 7 || p[1] != '\\' || p[2] != 'u' || Hex4(p + 3, end) < 0) return nullptr;
                    p += 6;
                }
                break;
            }
            default:
                return nullptr;
        }
    }
    return nullptr;
}

const char* ScanDigits(const char* p, const char* end) {
    const char* start = p;
    while (p < end && *p >= '0' && *p <= '9') ++p;
    return p == start ? nullptr : p;
}

// Past a number at p; null when malformed.
const char* ScanNumber(const char* p, const char* end) {
    if (p < end && *p == '-') ++p;
    if (p < end && *p == '0') {
        ++p;
    } else if (!(p = ScanDigits(p, end))) {
        return nullptr;
    }
    if (p < end && *p == '.' && !(p = ScanDigits(p + 1, end))) return nullptr;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-')) ++p;
        if (!(p = ScanDigits(p, end))) return nullptr;
    }
    return p;
}

const char* ScanWord(const char* p, const char* end, std::string_view word) {
    if (static_cast<size_t>(end - p) < word.size() || std::string_view(p, word.size()) != word)
        return nullptr;
    return p + word.size();
}

// Checks the value at p (white space already skipped) and returns the end
// of it, with its span; null when malformed or nested too deep.
const char* ScanValue(const char* p, const char* end, int depth, JsonSpan* span) {
    if (p >= end) return nullptr;
    const char* start = p;
    JsonSpan::Kind kind;
    switch (*p) {
        case '{':
        case '[': {
            if (depth >= kMaxDepth) return nullptr;
            const bool object = *p == '{';
            const char close = object ? '}' : ']';
            kind = object ? JsonSpan::OBJECT : JsonSpan::ARRAY;
            p = SkipSpace(p + 1, end);
            if (!p || p >= end) return nullptr;
            if (*p == close) {
                ++p;
                break;
            }
            for (;;) {
                JsonSpan item;
                if (object) {
                    if (p >= end || *p != '"' || !(p = ScanString(p, end))) return nullptr;
                    p = SkipSpace(p, end);
                    if (!p || p >= end || *p != ':') return nullptr;
                    p = SkipSpace(p + 1, end);
                    if (!p) return nullptr;
                }
                if (!(p = ScanValue(p, end, depth + 1, &item))) return nullptr;
                p = SkipSpace(p, end);
                if (!p || p >= end) return nullptr;
                if (*p == close) {
                    ++p;
                    break;
                }
                if (*p != ',') return nullptr;
                p = SkipSpace(p + 1, end);
                if (!p) return nullptr;
            }
            break;
        }
        case '"':
            kind = JsonSpan::STRING;
            p = ScanString(p, end);
            break;
        case 't':
            kind = JsonSpan::BOOL_TRUE;
            p = ScanWord(p, end, "true");
            break;
        case 'f':
            kind = JsonSpan::BOOL_FALSE;
            p = ScanWord(p, end, "false");
            break;
        case 'n':
            kind = JsonSpan::NULL_VALUE;
            p = ScanWord(p, end, "null");
            break;
        default:
            kind = JsonSpan::NUMBER;
            p = ScanNumber(p, end);
            break;
    }
    if (!p) return nullptr;
    *span = JsonSpan(kind, start, p);
    return p;
}

// Past the string whose opening quote is at p, in a checked text.
const char* SkipCheckedString(const char* p, const char* end) {
    for (++p; p < end; ++p) {
        if (*p == '\\')
            ++p;
        else if (*p == '"')
            return p + 1;
    }
    return end;
}

// The next value of a checked text at p: its span and where it ends.  The
// text was checked as a whole, so only its extent is looked for here.
const char* NextValue(const char* p, const char* end, JsonSpan* span) {
    const char* start = p;
    JsonSpan::Kind kind;
    switch (*p) {
        case '{':
        case '[': {
            kind = *p == '{' ? JsonSpan::OBJECT : JsonSpan::ARRAY;
            int depth = 0;
            while (p < end) {
                const char c = *p;
                if (c == '"') {
                    p = SkipCheckedString(p, end);
                    continue;
                }
                if (c == '/') {  // a comment: its own extent
                    p = SkipSpace(p, end);
                    if (!p) return nullptr;
                    continue;
                }
                ++p;
                if (c == '{' || c == '[') {
                    ++depth;
                } else if ((c == '}' || c == ']') && --depth == 0) {
                    break;
                }
            }
            break;
        }
        case '"':
            kind = JsonSpan::STRING;
            p = SkipCheckedString(p, end);
            break;
        case 't':
            kind = JsonSpan::BOOL_TRUE;
            p += 4;
            break;
        case 'f':
            kind = JsonSpan::BOOL_FALSE;
            p += 5;
            break;
        case 'n':
            kind = JsonSpan::NULL_VALUE;
            p += 4;
            break;
        default:
            kind = JsonSpan::NUMBER;
            p = ScanNumber(p, end);
            if (!p) return nullptr;
            break;
    }
    *span = JsonSpan(kind, start, p);
    return p;
}

void AppendUtf8(std::string& out, unsigned cp) {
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

// The text between the quotes of a checked string, escapes decoded.
std::string DecodeString(const char* p, const char* end) {
    std::string out;
    const char* plainStart = p;
    const char* q = std::find(p, end, '\\');
    out.reserve(static_cast<size_t>(end - p));
    out.append(plainStart, q);
    for (p = q; p < end;) {
        if (*p != '\\') {
            const char* next = std::find(p, end, '\\');
            out.append(p, next);
            p = next;
            continue;
        }
        const char e = p[1];
        p += 2;
        switch (e) {
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                unsigned cp = static_cast<unsigned>(Hex4(p, end));
                p += 4;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    const unsigned low = static_cast<unsigned>(Hex4(p + 2, end));
                    cp = 0x10000 + ((cp & 0x3FF) << 10) + (low & 0x3FF);
                    p += 6;
                }
                AppendUtf8(out, cp);
                break;
            }
            default:  // '"', '\\', '/'
                out += e;
                break;
        }
    }
    return out;
}

// A number as the JSON library types it.
Json::Value NumberValue(const char* p, const char* end) {
    const bool negative = *p == '-';
    const char* digits = negative ? p + 1 : p;
    if (std::all_of(digits, end, [](char c) { return c >= '0' && c <= '9'; })) {
        uint64_t magnitude = 0;
        auto [stop, ec] = std::from_chars(digits, end, magnitude);
        if (ec == std::errc() && stop == end) {
            constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;
            if (!negative && magnitude <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                return Json::Value(static_cast<Json::Int64>(magnitude));
            if (!negative) return Json::Value(static_cast<Json::UInt64>(magnitude));
            if (magnitude < kMinMagnitude) return Json::Value(-static_cast<Json::Int64>(magnitude));
            if (magnitude == kMinMagnitude) return Json::Value(std::numeric_limits<Json::Int64>::min());
        }
    }
    double d = 0;
    auto [stop, ec] = std::from_chars(p, end, d);
    if (ec == std::errc::result_out_of_range) {
        // Beyond the double range: the nearest infinity (or zero).
        const char* e = std::find_if(p, end, [](char c) { return c == 'e' || c == 'E'; });
        const bool tiny = e != end && e + 1 < end && e[1] == '-';
        d = tiny ? (negative ? -0.0 : 0.0)
                 : (negative ? -std::numeric_limits<double>::infinity()
                             : std::numeric_limits<double>::infinity());
    }
    return Json::Value(d);
}

}  // namespace

// ---- JsonSpan --------------------------------------------------------------

JsonSpan::Cursor::Cursor(const JsonSpan& container) : m_pos(container.m_begin), m_end(container.m_end) {
    if (container.m_kind == ARRAY || container.m_kind == OBJECT) {
        ++m_pos;  // past the opening bracket
        --m_end;  // before the closing one
    } else {
        m_pos = m_end;
    }
}

bool JsonSpan::Cursor::NextElement(JsonSpan* element) {
    const char* p = SkipSpace(m_pos, m_end);
    if (!p || p >= m_end) return false;
    if (*p == ',') p = SkipSpace(p + 1, m_end);
    if (!p || !(p = NextValue(p, m_end, element))) return false;
    m_pos = p;
    return true;
}

bool JsonSpan::Cursor::NextMember(std::string_view* rawKey, JsonSpan* value) {
    const char* p = SkipSpace(m_pos, m_end);
    if (!p || p >= m_end) return false;
    if (*p == ',') p = SkipSpace(p + 1, m_end);
    if (!p || p >= m_end) return false;
    const char* keyEnd = ScanString(p, m_end);
    if (!keyEnd) return false;
    *rawKey = std::string_view(p + 1, static_cast<size_t>(keyEnd - p - 2));
    p = SkipSpace(keyEnd, m_end);  // now at ':'
    if (!p) return false;
    p = SkipSpace(p + 1, m_end);
    if (!p || !(p = NextValue(p, m_end, value))) return false;
    m_pos = p;
    return true;
}

bool JsonSpan::KeyEquals(std::string_view rawKey, const std::string& key) {
    if (rawKey.find('\\') == std::string_view::npos) return rawKey == key;
    return DecodeString(rawKey.data(), rawKey.data() + rawKey.size()) == key;
}

size_t JsonSpan::Count() const {
    size_t n = 0;
    Cursor c(*this);
    JsonSpan item;
    std::string_view key;
    if (m_kind == ARRAY) {
        while (c.NextElement(&item)) ++n;
    } else if (m_kind == OBJECT) {
        while (c.NextMember(&key, &item)) ++n;
    }
    return n;
}

std::string JsonSpan::Text() const {
    if (m_kind != STRING) return std::string();
    return DecodeString(m_begin + 1, m_end - 1);
}

Json::Value JsonSpan::ToValue() const {
    switch (m_kind) {
        case BOOL_FALSE:
            return Json::Value(false);
        case BOOL_TRUE:
            return Json::Value(true);
        case NUMBER:
            return NumberValue(m_begin, m_end);
        case STRING:
            return Json::Value(Text());
        case ARRAY: {
            Json::Value out(Json::arrayValue);
            Cursor c(*this);
            JsonSpan item;
            while (c.NextElement(&item)) out.append(item.ToValue());
            return out;
        }
        case OBJECT: {
            Json::Value out(Json::objectValue);
            Cursor c(*this);
            JsonSpan item;
            std::string_view key;
            while (c.NextMember(&key, &item)) {
                std::string name = DecodeString(key.data(), key.data() + key.size());
                out[name] = item.ToValue();
            }
            return out;
        }
        default:
            return Json::Value();
    }
}

// ---- reading records from text ------------------------------------------------

bool CJsonObject::ReadJsonText(std::string_view text, bool whole) {
    const char* end = text.data() + text.size();
    const char* p = SkipSpace(text.data(), end);
    JsonSpan root;
    if (!p || !(p = ScanValue(p, end, 0, &root))) return false;
    if (whole) {
        p = SkipSpace(p, end);
        if (p != end) return false;
    }
    return FromJsonSpan(root);
}

bool CJsonObject::FromJsonSpan(const JsonSpan& value) {
    if (value.IsNull()) return true;
    if (value.kind() != JsonSpan::OBJECT) return false;
    // Where each registered key's value lies; the last of equal keys counts,
    // as with the JSON library's objects.
    const Fields& fields = Registered();
    // Most records have fewer fields than this; larger ones use the heap.
    constexpr size_t kOnStack = 48;
    JsonSpan local[kOnStack];
    std::vector<JsonSpan> heap;
    if (fields.size() > kOnStack) heap.resize(fields.size());
    JsonSpan* found = fields.size() > kOnStack ? heap.data() : local;
    JsonSpan::Cursor cursor(value);
    std::string_view rawKey;
    JsonSpan member;
    while (cursor.NextMember(&rawKey, &member)) {
        for (size_t i = 0; i < fields.size(); ++i)
            if (JsonSpan::KeyEquals(rawKey, fields[i].key)) found[i] = member;
    }
    static const Json::Value kNull;
    for (size_t i = 0; i < fields.size(); ++i) {
        const Field& f = fields[i];
        const JsonSpan& v = found[i];
        void* target = MemberAt(f);
        if (f.type == JSON_FIELD_OBJECT || f.type == JSON_FIELD_ARRAY) {
            if (!static_cast<CJsonObject*>(target)->FromJsonSpan(v)) return false;
        } else if (v.kind() == JsonSpan::STRING && f.type == JSON_FIELD_STRING) {
            *static_cast<std::string*>(target) = v.Text();
        } else if (v.kind() == JsonSpan::STRING && f.type == JSON_FIELD_WSTRING) {
            *static_cast<std::wstring*>(target) = Utf8ToWide(v.Text());
        } else if (v.kind() == JsonSpan::STRING && f.type == JSON_FIELD_SSTRING) {
            *static_cast<SOUI::SStringW*>(target) = SOUI::SStringW(Utf8ToWide(v.Text()));
        } else {
            JsonConvert::ReadMember(f.type, target, v.IsNull() ? kNull : v.ToValue());
        }
    }
    return true;
}
