/*
 * Reads and writes records as JSON, and writes them as query text, from a list of registered
 * fields: each field is a key, a byte offset and a type code, and the loops walk that list to
 * reach the members. The scalar converters see only a bare pointer and the code, so the two must
 * match. Registration has to come first; a record without it writes as null and reads nothing.
 * Field lists are never changed once made and are shared between records, while key filters belong
 * to one record and affect writing only.
 */
#include "common/jsonobject.h"

#include <json/writer.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <unordered_map>

#include "common/textencoding.h"
#include "platform/soui/core/sstring.h"

namespace JsonConvert {
namespace {

[[noreturn]] void Fail(const char* message) {
    throw JsonConversionError(message);
}

// Wide text up to its first NUL character, as UTF-8.
std::string WideUpToNul(const wchar_t* data, size_t size) {
    const wchar_t* nul = std::find(data, data + size, L'\0');
    return WideToUtf8(std::wstring(data, nul));
}

std::string DoubleText(double d, std::chars_format fmt, int precision) {
    // Wide enough for any finite double in fixed form with six decimals: a sign, 309 digits, the
    // point and 6 decimals make 317 characters. A larger precision would need a new count.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, d, fmt, precision);
    return std::string(buf, r.ptr);
}

// printf "%g" form: six significant digits, trailing zeros dropped.
std::string GeneralText(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    std::string s = DoubleText(d, std::chars_format::general, 6);
    // to_chars writes exponents with at least two digits as printf does.
    return s;
}

int64_t Saturate32(int64_t x) {
    return std::clamp<int64_t>(x, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

}  // namespace

// Takes blanks, one sign and digits, and stops at the first other character, so "12ab" gives 12
// and "abc" gives 0. It never fails: text beyond the int64 range gives the nearest limit.
int64_t LeadingInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulate as a negative number so that INT64_MIN fits.
    int64_t value = 0;
    bool saturated = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        if (!saturated) {
            // Asks whether value * 10 - digit would pass INT64_MIN without computing it. With
            // value at -922337203685477580, digit 8 gives the bound -922337203685477580 and is
            // taken, reaching INT64_MIN exactly; digit 9 gives -922337203685477579, which value is
            // below, so the number saturates.
            if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) {
                saturated = true;
            } else {
                value = value * 10 - digit;
            }
        }
    }
    if (saturated)
        return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    if (negative) return value;
    // INT64_MIN has no positive counterpart, so negating it would overflow; the text
    // "9223372036854775808" arrives here with that value and gives INT64_MAX.
    return value == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -value;
}

std::string AsText(const Json::Value& v) {
    switch (v.type()) {
        case Json::nullValue:
            return std::string();
        case Json::intValue:
            return std::to_string(v.asInt64());
        case Json::uintValue:
            return std::to_string(v.asUInt64());
        case Json::realValue:
            return GeneralText(v.asDouble());
        case Json::stringValue: {
            const char* b;
            const char* e;
            v.getString(&b, &e);
            return std::string(b, e);
        }
        case Json::booleanValue:
            return v.asBool() ? "true" : "false";
        default:
            Fail("Type is not convertible to string");
    }
}

// A real loses its fraction (3.9 gives 3, -3.9 gives -3) and text is clamped ("3000000000" gives
// 2147483647), whereas numbers out of range throw. Null throws here, unlike in the member readers
// below.
int32_t ReadInt32Scalar(const Json::Value& v) {
    switch (v.type()) {
        case Json::intValue: {
            int64_t x = v.asInt64();
            if (x < std::numeric_limits<int32_t>::min() || x > std::numeric_limits<int32_t>::max())
                Fail("unsigned integer out of signed int range");
            return static_cast<int32_t>(x);
        }
        case Json::uintValue:
            Fail("unsigned integer out of signed int range");
        case Json::realValue: {
            double d = v.asDouble();
            // Written as a negated range test so that NaN, for which both comparisons are false,
            // is refused too; casting NaN or an out-of-range double to an integer is undefined.
            // The other integer readers use the same form.
            if (!(d >= -2147483648.0 && d <= 2147483647.0)) Fail("Real out of signed integer range");
            return static_cast<int32_t>(d);
        }
        case Json::stringValue:
            return static_cast<int32_t>(Saturate32(LeadingInteger(AsText(v))));
        case Json::booleanValue:
            return v.asBool() ? 1 : 0;
        default:
            Fail("Type is not convertible to int");
    }
}

// FromJsonValue passes null for a missing key, and the types differ in what follows: an int member
// keeps the value it had, while ReadScalar sets the other scalar types to zero, false or empty.
void ReadMember(int type, void* member, const Json::Value& v) {
    if (type != JSON_FIELD_INT) {
        ReadScalar(type, member, v);
        return;
    }
    // Only a JSON integer within the int32 range is taken; a larger positive
    // value or any other kind leaves the member as it is.
    if (v.type() == Json::intValue) {
        int64_t x = v.asInt64();
        if (x < std::numeric_limits<int32_t>::min())
            throw JsonConversionError("unsigned integer out of signed int range");
        if (x <= std::numeric_limits<int32_t>::max())
            *static_cast<int32_t*>(member) = static_cast<int32_t>(x);
    }
}

namespace {

// The member readers of ReadScalar, one per type code: null gives zero,
// a value out of the type's range or of another kind throws.

uint32_t UInt32Of(const Json::Value& v) {
    switch (v.type()) {
        case Json::nullValue:
            return 0;
        case Json::intValue: {
            int64_t x = v.asInt64();
            if (x < 0) Fail("Negative integer can not be converted to unsigned integer");
            if (x > std::numeric_limits<uint32_t>::max()) Fail("unsigned integer out of UInt range");
            return static_cast<uint32_t>(x);
        }
        case Json::uintValue:
            Fail("unsigned integer out of UInt range");
        case Json::realValue: {
            double d = v.asDouble();
            if (!(d >= 0.0 && d <= 4294967295.0)) Fail("Real out of unsigned integer range");
            return static_cast<uint32_t>(d);
        }
        case Json::stringValue:
            return static_cast<uint32_t>(static_cast<int32_t>(Saturate32(LeadingInteger(AsText(v)))));
        case Json::booleanValue:
            return v.asBool() ? 1 : 0;
        default:
            Fail("Type is not convertible to uint");
    }
}

float FloatOf(const Json::Value& v) {
    switch (v.type()) {
        case Json::nullValue:
            return 0.0f;
        case Json::intValue:
            return static_cast<float>(v.asInt64());
        case Json::uintValue:
            return static_cast<float>(v.asUInt64());
        case Json::realValue: {
            double d = v.asDouble();
            // Out of the float range the nearest float is the infinity.
            if (std::fabs(d) > std::numeric_limits<float>::max())
                return d < 0 ? -std::numeric_limits<float>::infinity()
                             : std::numeric_limits<float>::infinity();
            return static_cast<float>(d);
        }
        case Json::booleanValue:
            return v.asBool() ? 1.0f : 0.0f;
        // Text lands here and throws: unlike the integer readers, this one does not parse strings.
        default:
            Fail("Type is not convertible to float");
    }
}

// Any value is a bool: a non-zero number, a non-empty text or container.
bool BoolOf(const Json::Value& v) {
    switch (v.type()) {
        case Json::nullValue:
            return false;
        case Json::intValue:
            return v.asInt64() != 0;
        case Json::uintValue:
            return v.asUInt64() != 0;
        case Json::realValue:
            return v.asDouble() != 0.0;
        case Json::stringValue:
            // Only the length counts, so "0" and "false" both read as true.
            return !AsText(v).empty();
        case Json::booleanValue:
            return v.asBool();
        default:
            return v.size() != 0;
    }
}

int64_t Int64Of(const Json::Value& v) {
    switch (v.type()) {
        case Json::nullValue:
            return 0;
        case Json::intValue:
            return v.asInt64();
        case Json::uintValue:
            Fail("unsigned integer out of Int64 range");
        case Json::realValue: {
            double d = v.asDouble();
            // The upper bound is excluded because INT64_MAX has no exact double:
            // 9223372036854775808.0 is 2 to the 63rd, one past the largest int64. The lower bound
            // is exact in both types, so it is allowed.
            if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) Fail("Real out of Int64 range");
            return static_cast<int64_t>(d);
        }
        case Json::stringValue:
            return LeadingInteger(AsText(v));
        case Json::booleanValue:
            return v.asBool() ? 1 : 0;
        default:
            Fail("Type is not convertible to Int64");
    }
}

uint64_t UInt64Of(const Json::Value& v) {
    switch (v.type()) {
        case Json::nullValue:
            return 0;
        case Json::intValue: {
            int64_t x = v.asInt64();
            if (x < 0) Fail("Negative integer can not be converted to UInt64");
            return static_cast<uint64_t>(x);
        }
        case Json::uintValue:
            return v.asUInt64();
        case Json::realValue: {
            double d = v.asDouble();
            if (!(d >= 0.0 && d < 18446744073709551616.0)) Fail("Real out of UInt64 range");
            return static_cast<uint64_t>(d);
        }
        case Json::stringValue:
            return static_cast<uint64_t>(LeadingInteger(AsText(v)));
        case Json::booleanValue:
            return v.asBool() ? 1 : 0;
        default:
            Fail("Type is not convertible to UInt64");
    }
}

}  // namespace

// member must point to an object of exactly the C++ type paired with the code; the cast cannot
// check it. Each value is converted before it is stored, so a throwing conversion leaves the
// member as it was. JSON_FIELD_INT has no case because ReadMember handles it before coming here;
// codes without a case change nothing.
void ReadScalar(int type, void* member, const Json::Value& v) {
    switch (type) {
        case JSON_FIELD_UINT:
            *static_cast<uint32_t*>(member) = UInt32Of(v);
            break;
        case JSON_FIELD_FLOAT:
            *static_cast<float*>(member) = FloatOf(v);
            break;
        case JSON_FIELD_STRING:
            *static_cast<std::string*>(member) = AsText(v);
            break;
        case JSON_FIELD_BOOL:
            *static_cast<bool*>(member) = BoolOf(v);
            break;
        case JSON_FIELD_INT64:
            *static_cast<int64_t*>(member) = Int64Of(v);
            break;
        case JSON_FIELD_UINT64:
            *static_cast<uint64_t*>(member) = UInt64Of(v);
            break;
        case JSON_FIELD_WSTRING:
            *static_cast<std::wstring*>(member) = Utf8ToWide(AsText(v));
            break;
        case JSON_FIELD_SSTRING:
            *static_cast<SOUI::SStringW*>(member) = SOUI::SStringW(Utf8ToWide(AsText(v)));
            break;
        default:
            break;
    }
}

Json::Value ScalarToJson(int type, const void* member) {
    switch (type) {
        case JSON_FIELD_INT:
            return Json::Value(*static_cast<const int32_t*>(member));
        case JSON_FIELD_UINT:
            return Json::Value(*static_cast<const uint32_t*>(member));
        case JSON_FIELD_FLOAT:
            return Json::Value(static_cast<double>(*static_cast<const float*>(member)));
        case JSON_FIELD_STRING:
            return Json::Value(*static_cast<const std::string*>(member));
        case JSON_FIELD_BOOL:
            return Json::Value(*static_cast<const bool*>(member));
        case JSON_FIELD_INT64:
            return Json::Value(static_cast<Json::Int64>(*static_cast<const int64_t*>(member)));
        case JSON_FIELD_UINT64:
            return Json::Value(static_cast<Json::UInt64>(*static_cast<const uint64_t*>(member)));
        case JSON_FIELD_WSTRING: {
            const auto& w = *static_cast<const std::wstring*>(member);
            return Json::Value(WideUpToNul(w.data(), w.size()));
        }
        case JSON_FIELD_SSTRING: {
            const auto& w = *static_cast<const SOUI::SStringW*>(member);
            return Json::Value(WideUpToNul(w.c_str(), static_cast<size_t>(w.GetLength())));
        }
        default:
            return Json::Value();
    }
}

// Differs from the JSON forms: a bool is "1" or "0", and a float has six decimals, so 0.5f gives
// "0.500000".
std::string ScalarToQuery(int type, const void* member) {
    switch (type) {
        case JSON_FIELD_INT:
            return std::to_string(*static_cast<const int32_t*>(member));
        case JSON_FIELD_UINT:
            return std::to_string(*static_cast<const uint32_t*>(member));
        case JSON_FIELD_FLOAT:
            return DoubleText(static_cast<double>(*static_cast<const float*>(member)),
                              std::chars_format::fixed, 6);
        case JSON_FIELD_STRING:
            return *static_cast<const std::string*>(member);
        case JSON_FIELD_BOOL:
            return *static_cast<const bool*>(member) ? "1" : "0";
        case JSON_FIELD_INT64:
            return std::to_string(*static_cast<const int64_t*>(member));
        case JSON_FIELD_UINT64:
            return std::to_string(*static_cast<const uint64_t*>(member));
        case JSON_FIELD_WSTRING: {
            const auto& w = *static_cast<const std::wstring*>(member);
            return WideUpToNul(w.data(), w.size());
        }
        case JSON_FIELD_SSTRING: {
            const auto& w = *static_cast<const SOUI::SStringW*>(member);
            return WideUpToNul(w.c_str(), static_cast<size_t>(w.GetLength()));
        }
        default:
            return std::string();
    }
}

}  // namespace JsonConvert

CJsonObject::~CJsonObject() = default;

// Only the registrations and key filters are moved here. The offsets stay valid in the target
// because they are measured from the record's own start, as long as both records are of the same
// type. The source is left with no registered fields.
CJsonObject& CJsonObject::operator=(CJsonObject&& other) noexcept {
    if (this != &other) {
        m_fields = std::move(other.m_fields);
        m_excludeKeys = std::move(other.m_excludeKeys);
        m_includeKeys = std::move(other.m_includeKeys);
    }
    return *this;
}

CJsonObject& CJsonObject::operator=(const CJsonObject& other) {
    if (this != &other) {
        m_fields = other.m_fields;
        m_excludeKeys = other.m_excludeKeys;
        m_includeKeys = other.m_includeKeys;
    }
    return *this;
}

namespace {

// The registration lists of this thread, as a tree: a list and one more
// field lead to the longer list.  Every record of one type walks the same
// path, so its list is built once per thread and then shared.
// Set once this thread's interner is gone (records made in the destructors
// of this thread's objects then build their lists unshared).
thread_local bool t_internerGone = false;

// Registering a then b leads from the null list to [a] and on to [a, b]. A second record of the
// type takes the same two steps and finds both lists ready, so no list is copied. Nodes are never
// removed, so the tree grows with the number of different registration sequences seen and lives
// until the thread ends.
class FieldInterner {
public:
    using Ptr = std::shared_ptr<const CJsonObject::Fields>;

    FieldInterner() = default;
    FieldInterner(const FieldInterner&) = delete;
    FieldInterner& operator=(const FieldInterner&) = delete;
    ~FieldInterner() { t_internerGone = true; }

    // Copies instead of extending in place, because other records and the tree may hold the same
    // list.
    static Ptr Append(const Ptr& list, std::string_view key, int32_t offset, int32_t type) {
        auto longer = std::make_shared<CJsonObject::Fields>();
        if (list) {
            longer->reserve(list->size() + 1);
            *longer = *list;
        }
        longer->push_back(CJsonObject::Field{std::string(key), offset, type});
        return longer;
    }

    Ptr Next(const Ptr& list, std::string_view key, int32_t offset, int32_t type) {
        // Nodes are found by address, so a list must not be freed while its node exists: a new
        // list at the same address would be taken for the old one and get the wrong children.
        Node& node = m_nodes[list.get()];
        if (!node.keepAlive) node.keepAlive = list;  // the key pointer stays valid
        for (const Child& c : node.children)
            if (c.offset == offset && c.type == type && c.key == key) return c.next;
        node.children.push_back(Child{std::string(key), offset, type, Append(list, key, offset, type)});
        return node.children.back().next;
    }

private:
    struct Child {
        std::string key;
        int32_t offset;
        int32_t type;
        Ptr next;
    };
    struct Node {
        Ptr keepAlive;
        std::vector<Child> children;
    };
    std::unordered_map<const CJsonObject::Fields*, Node> m_nodes;
};

}  // namespace

const CJsonObject::Fields& CJsonObject::Registered() const {
    static const Fields kNone;
    return m_fields ? *m_fields : kNone;
}

void CJsonObject::AddProperty(const std::string& key, int type, void* member) {
    AddField(key, type, member);
}

// Converting to CJsonObject* first makes the stored offset that of the base part, which is the
// type the loops cast back to. An object member must therefore come in through this overload, as
// its base part may lie at another address than the object.
void CJsonObject::AddProperty(const std::string& key, int type, CJsonObject* member) {
    AddField(key, type, member);
}

// Takes literals straight to a string_view, with no std::string made when the list already exists.
// key must not be null.
void CJsonObject::AddProperty(const char* key, int type, void* member) {
    AddField(key, type, member);
}

void CJsonObject::AddProperty(const char* key, int type, CJsonObject* member) {
    AddField(key, type, member);
}

// member must lie inside this record: only its distance from this is stored, in 32 bits. That is
// what lets one list serve many records and stay valid when a record is copied.
void CJsonObject::AddField(std::string_view key, int type, const void* member) {
    const auto offset =
        static_cast<int32_t>(reinterpret_cast<const char*>(member) - reinterpret_cast<const char*>(this));
    if (t_internerGone) {
        m_fields = FieldInterner::Append(m_fields, key, offset, type);
        return;
    }
    // Declared after the test above, so that control does not reach the interner once it has been
    // destroyed.
    thread_local FieldInterner interner;
    m_fields = interner.Next(m_fields, key, offset, type);
}

void CJsonObject::AddExcludeKey(const std::string& key) {
    m_excludeKeys.push_back(key);
}
void CJsonObject::AddIncludeKey(const std::string& key) {
    m_includeKeys.push_back(key);
}

void CJsonObject::ClearProperties() {
    m_fields.reset();
}

void CJsonObject::SetProperties() {}

// Exclusion wins when a key is in both lists, and an empty include list lets every other key
// through.
bool CJsonObject::IsWritten(const std::string& key) const {
    if (std::find(m_excludeKeys.begin(), m_excludeKeys.end(), key) != m_excludeKeys.end()) return false;
    return m_includeKeys.empty() ||
           std::find(m_includeKeys.begin(), m_includeKeys.end(), key) != m_includeKeys.end();
}

std::string CJsonObject::ToQueryString() const {
    std::string out;
    for (const Field& f : Registered()) {
        if (!IsWritten(f.key)) continue;
        if (!out.empty()) out += '&';
        if (f.type == JSON_FIELD_ARRAY) {
            // An array member's fields join the outer list without the member's key, and its own
            // filters apply. With a=1 outside and x=2 inside, the text is a=1&x=2.
            out += static_cast<const CJsonObject*>(MemberAt(f))->ToQueryString();
            continue;
        }
        out += f.key;
        out += '=';
        if (f.type == JSON_FIELD_OBJECT) {
            out += static_cast<const CJsonObject*>(MemberAt(f))->ToQueryString();
        } else {
            out += JsonConvert::ScalarToQuery(f.type, MemberAt(f));
        }
    }
    return out;
}

Json::Value CJsonObject::ToJsonValue() const {
    // Starts as null and becomes an object when the first member is set, so a record with nothing
    // to write gives null, which FromJsonValue accepts. A key registered twice keeps the later
    // member's value.
    Json::Value result;
    for (const Field& f : Registered()) {
        if (!IsWritten(f.key)) continue;
        if (f.type < JSON_FIELD_INT || f.type > JSON_FIELD_ARRAY) continue;
        if (f.type == JSON_FIELD_OBJECT || f.type == JSON_FIELD_ARRAY) {
            result[f.key] = static_cast<const CJsonObject*>(MemberAt(f))->ToJsonValue();
        } else {
            result[f.key] = JsonConvert::ScalarToJson(f.type, MemberAt(f));
        }
    }
    return result;
}

// Null succeeds and changes nothing, so a missing nested object leaves that member as it was.
// Members are read in registration order and nothing is undone: when a nested read returns false
// or a conversion throws, the ones already read keep their new values.
bool CJsonObject::FromJsonValue(Json::Value value) {
    if (!value.isNull() && !value.isObject()) return false;
    if (value.isNull()) return true;
    static const Json::Value kNull;
    const Fields& fields = Registered();
    for (auto f = fields.begin(); f != fields.end(); ++f) {
        const Json::Value* found = value.find(f->key.data(), f->key.data() + f->key.size());
        if (f->type == JSON_FIELD_OBJECT || f->type == JSON_FIELD_ARRAY) {
            // The value is this record's own copy: its members move on.  A
            // key registered twice hands each registration its own copy.
            Json::Value member;
            if (found) {
                // Moving leaves null behind in value, so an earlier registration of the key must
                // copy; only the last one may move. The const_cast is allowed since value is this
                // call's own non-const parameter.
                const bool again =
                    std::any_of(f + 1, fields.end(), [&](const Field& g) { return g.key == f->key; });
                member = again ? *found : std::move(const_cast<Json::Value&>(*found));
            }
            if (!static_cast<CJsonObject*>(MemberAt(*f))->FromJsonValue(std::move(member))) return false;
        } else {
            JsonConvert::ReadMember(f->type, MemberAt(*f), found ? *found : kNull);
        }
    }
    return true;
}

std::string CJsonObject::ToJsonString() const {
    // Built once and shared by the threads. Empty indentation puts the text on one line, and
    // emitUTF8 writes non-ASCII characters as they are instead of as escapes.
    static const Json::StreamWriterBuilder kCompact = [] {
        Json::StreamWriterBuilder b;
        b["indentation"] = "";
        b["emitUTF8"] = true;
        return b;
    }();
    // The value first: a record's ToJsonValue may itself write JSON text.
    // Then one writer and stream per thread: making them costs more than
    // writing a small record.
    const Json::Value value = ToJsonValue();
    thread_local const std::unique_ptr<Json::StreamWriter> writer(kCompact.newStreamWriter());
    thread_local std::ostringstream out;
    // The stream is reused, so both the old text and any error state left by an earlier write have
    // to go.
    out.str(std::string());
    out.clear();
    writer->write(value, &out);
    out << '\n';
    return out.str();
}

std::wstring CJsonObject::ToJsonWString() const {
    return Utf8ToWide(ToJsonString());
}

bool CJsonObject::FromJsonString(const char* text) {
    if (!text) return false;
    return ReadJsonText(std::string_view(text, std::strlen(text)), false);
}

bool CJsonObject::FromWholeJson(std::string_view text) {
    return ReadJsonText(text, true);
}

bool CJsonObject::FromJsonWString(const wchar_t* text) {
    if (!text) return false;
    return FromJsonString(WideToUtf8(std::wstring(text)).c_str());
}

// Goes through c_str(), so text after a NUL character is ignored; FromWholeJson passes the full
// length.
bool CJsonObject::FromJson(const std::string& text) {
    return FromJsonString(text.c_str());
}
bool CJsonObject::FromJson(const std::wstring& text) {
    return FromJsonWString(text.c_str());
}

std::wstring JsonAsWString(const Json::Value& value) {
    return Utf8ToWide(JsonConvert::AsText(value));
}

Json::Value JsonFromWString(const std::wstring& text) {
    return Json::Value(WideToUtf8(text));
}

// Returns a reference into value, or to a shared null when the key is null or missing or value is
// no object. The result must not outlive value, so when value is a temporary, copy the result
// within the same expression.
const Json::Value& JsonMemberW(const Json::Value& value, const wchar_t* key) {
    static const Json::Value kNull;
    if (!key || !value.isObject()) return kNull;
    std::string k = WideToUtf8(key);
    const Json::Value* found = value.find(k.data(), k.data() + k.size());
    return found ? *found : kNull;
}
