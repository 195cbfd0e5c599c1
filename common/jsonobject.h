// CJsonObject: the base of every record that the system reads or writes as
// JSON (server requests and replies, settings files, list items).
//
// A record registers each of its members once, from its SetProperties
// override called last in its default constructor: the JSON key, a type code
// (JsonFieldType) and the member.  Members are remembered by their offset
// from the record, so a copy of a record maps its own members without
// registering again.  From the registration the base writes the record as a
// JSON value, compact JSON text or query text, and reads it back.
//
// The registration is an immutable list shared by every record that
// registered the same fields in the same order (records of one type): the
// lists are interned per thread as they grow, so that a record costs one
// shared pointer for it however many fields it has, and a copy shares it.
//
// Reading converts between JSON value kinds and member types by fixed rules
// (see FromJsonValue in jsonobject.cpp); a value that cannot be converted
// raises JsonConversionError with the members read before it already set.
// Text is read by our own reader (jsonobject_text.cpp): it checks the whole
// text first and then fills the records straight from it, without building a
// Json::Value tree, so that a large list reply costs little more memory than
// the records it holds.  The object is read and written by one thread at a
// time.
#pragma once

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

enum JsonFieldType {
    JSON_FIELD_INT = 1,      // int32_t
    JSON_FIELD_UINT = 2,     // uint32_t
    JSON_FIELD_FLOAT = 3,    // float
    JSON_FIELD_STRING = 4,   // std::string (UTF-8 bytes)
    JSON_FIELD_BOOL = 5,     // bool
    JSON_FIELD_INT64 = 6,    // int64_t
    JSON_FIELD_UINT64 = 7,   // uint64_t
    JSON_FIELD_WSTRING = 8,  // std::wstring, written as UTF-8
    JSON_FIELD_SSTRING = 9,  // SOUI::SStringW, written as UTF-8
    JSON_FIELD_OBJECT = 10,  // a nested CJsonObject record
    JSON_FIELD_ARRAY = 11,   // an ArrayStruct record
};

// The error raised when a JSON value cannot be converted to a member.
class JsonConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One value inside a JSON text that has already been checked to be
// well-formed (only CJsonObject's text reading makes them): where it lies
// and what kind it is.  A default span is an absent value, read like null.
// The text must outlive the span.
class JsonSpan {
public:
    enum Kind : char { ABSENT = 0, NULL_VALUE, BOOL_FALSE, BOOL_TRUE, NUMBER, STRING, ARRAY, OBJECT };

    JsonSpan() = default;
    JsonSpan(Kind kind, const char* begin, const char* end) : m_kind(kind), m_begin(begin), m_end(end) {}

    Kind kind() const { return m_kind; }
    bool IsNull() const { return m_kind == ABSENT || m_kind == NULL_VALUE; }
    // Elements of an array, members of an object; 0 for anything else.
    size_t Count() const;
    // The value as the JSON library reads it (integers within int64 as
    // signed, larger ones as unsigned, the rest as reals); builds a whole
    // tree for an array or an object.
    Json::Value ToValue() const;
    // The decoded text of a string value.
    std::string Text() const;

    // Walks the elements of an array or the members of an object, in text
    // order.  rawKey is the key as written between its quotes (escapes not
    // decoded); KeyEquals compares it with a decoded key.
    class Cursor {
    public:
        explicit Cursor(const JsonSpan& container);
        bool NextElement(JsonSpan* element);
        bool NextMember(std::string_view* rawKey, JsonSpan* value);

    private:
        const char* m_pos;
        const char* m_end;
    };
    static bool KeyEquals(std::string_view rawKey, const std::string& key);

private:
    Kind m_kind = ABSENT;
    const char* m_begin = nullptr;
    const char* m_end = nullptr;
};

// The special members of a record type, written the one way every record
// declares them: the default constructor registers the record's own members
// (Name::SetProperties, its last step); copies and moves carry the
// registration with them and register nothing.  Further constructors
// delegate to the default one and then set members.
#define ZARIX_RECORD(Name)                  \
    Name() {                                \
        Name::SetProperties();              \
    }                                       \
    Name(const Name&) = default;            \
    Name(Name&&) = default;                 \
    Name& operator=(const Name&) = default; \
    Name& operator=(Name&&) = default;      \
    ~Name() override = default;

class CJsonObject {
public:
    CJsonObject() = default;
    // Copies the registration and both filter lists; the derived record then
    // copies its members.
    CJsonObject(const CJsonObject& other) = default;
    CJsonObject& operator=(const CJsonObject& other);
    // Moves them: the record moved from maps nothing afterwards.  Only a
    // record of the same type may be moved (or copied) into another.
    CJsonObject(CJsonObject&& other) noexcept = default;
    CJsonObject& operator=(CJsonObject&& other) noexcept;
    virtual ~CJsonObject();

    // The record as query text: key=value pairs joined by "&", nothing
    // escaped.
    virtual std::string ToQueryString() const;
    // The record as a JSON value; null when nothing is written.
    virtual Json::Value ToJsonValue() const;
    // Fills the record from a JSON object or null; false (nothing changed) for
    // any other kind, or when a nested record or array refuses its value.
    // The value is the record's own copy: callers that no longer need theirs
    // hand it over with std::move, and nested members are moved on.
    virtual bool FromJsonValue(Json::Value value);
    // The same from a value inside a checked text, by the same rules, members
    // in registration order; the last of two equal keys counts.
    virtual bool FromJsonSpan(const JsonSpan& value);
    // Forgets all registrations; the filter lists stay.
    virtual void ClearProperties();
    // Registers the record's own members; empty here.
    virtual void SetProperties();

    // Registers a member: its key, its type code and its address, which must
    // lie inside this record.  Nested records and arrays resolve to the
    // CJsonObject overload so that their base part is found correctly.
    void AddProperty(const std::string& key, int type, void* member);
    void AddProperty(const std::string& key, int type, CJsonObject* member);
    // The same for a key that is a text constant (no string is made for it
    // once the registration is known on this thread).
    void AddProperty(const char* key, int type, void* member);
    void AddProperty(const char* key, int type, CJsonObject* member);
    // Keys never written, and (when not empty) the only keys written.
    void AddExcludeKey(const std::string& key);
    void AddIncludeKey(const std::string& key);

    // Compact UTF-8 JSON text of ToJsonValue followed by "\n".
    std::string ToJsonString() const;
    std::wstring ToJsonWString() const;
    // Parses the text up to its first NUL (comments allowed, any value as the
    // root, whatever follows the root value ignored) and reads the root; a
    // parse error returns false and changes nothing.
    bool FromJsonString(const char* text);
    bool FromJsonWString(const wchar_t* text);
    bool FromJson(const std::string& text);
    bool FromJson(const std::wstring& text);
    // Reads a reply body: the whole text must be one JSON value (comments
    // and white space around it allowed); anything after it, a NUL byte
    // included, is a parse error that changes nothing.
    bool FromWholeJson(std::string_view text);

protected:
    // Whether the filters let the key be written.
    bool IsWritten(const std::string& key) const;

private:
    // Checks the text (whole: nothing but white space and comments may
    // follow the value) and reads its value into the record.
    bool ReadJsonText(std::string_view text, bool whole);
    // Appends one field to the registration.  A nested record is passed as
    // its CJsonObject part, whose address the offset must name.
    void AddField(std::string_view key, int type, const void* member);

public:
    // One registered member: its key, its offset from the record and its
    // type code.
    struct Field {
        std::string key;
        int32_t offset;
        int32_t type;
    };
    using Fields = std::vector<Field>;

private:
    const Fields& Registered() const;
    void* MemberAt(const Field& f) { return reinterpret_cast<char*>(this) + f.offset; }
    const void* MemberAt(const Field& f) const { return reinterpret_cast<const char*>(this) + f.offset; }

    std::shared_ptr<const Fields> m_fields;  // null: nothing registered
    std::vector<std::string> m_excludeKeys;
    std::vector<std::string> m_includeKeys;
};

// The conversion rules of the mapping, shared with the record templates.
namespace JsonConvert {
// Reads a registered member of a scalar type code (1 to 9) from v (null
// means absent), by the rule of a record member.
void ReadMember(int type, void* member, const Json::Value& v);
// The JSON value of a member of the given type code (codes 1 to 9).
Json::Value ScalarToJson(int type, const void* member);
// The query text of a member of the given type code (codes 1 to 9).
std::string ScalarToQuery(int type, const void* member);
// Reads a member of type code 2 to 9 from v (null means absent).
void ReadScalar(int type, void* member, const Json::Value& v);
// Reads an int32 scalar by the rules of a single scalar record: integers in
// range, reals truncated, leading decimal integers of texts, bools.
int32_t ReadInt32Scalar(const Json::Value& v);
// The leading decimal integer of a text, saturated at the int64 limits.
int64_t LeadingInteger(const std::string& text);
// The code-4 text of a JSON scalar ("" for null).
std::string AsText(const Json::Value& v);
}  // namespace JsonConvert

// Wide-text helpers over JSON values.
std::wstring JsonAsWString(const Json::Value& value);
Json::Value JsonFromWString(const std::wstring& text);
const Json::Value& JsonMemberW(const Json::Value& value, const wchar_t* key);
