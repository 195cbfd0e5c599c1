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
// Reading converts between JSON value kinds and member types by fixed rules
// (see FromJsonValue in jsonobject.cpp); a value that cannot be converted
// raises JsonConversionError with the members read before it already set.
// The object is read and written by one thread at a time.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <stdexcept>
#include <string>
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

class CJsonObject {
public:
    CJsonObject() = default;
    // Copies the registration and both filter lists; the derived record then
    // copies its members.
    CJsonObject(const CJsonObject& other) = default;
    CJsonObject& operator=(const CJsonObject& other);
    virtual ~CJsonObject();

    // The record as query text: key=value pairs joined by "&", nothing
    // escaped.
    virtual std::string ToQueryString() const;
    // The record as a JSON value; null when nothing is written.
    virtual Json::Value ToJsonValue() const;
    // Fills the record from a JSON object or null; false (nothing changed) for
    // any other kind, or when a nested record or array refuses its value.
    virtual bool FromJsonValue(Json::Value value);
    // Forgets all registrations; the filter lists stay.
    virtual void ClearProperties();
    // Registers the record's own members; empty here.
    virtual void SetProperties();

    // Registers a member: its key, its type code and its address, which must
    // lie inside this record.  Nested records and arrays resolve to the
    // CJsonObject overload so that their base part is found correctly.
    void AddProperty(const std::string& key, int type, void* member);
    void AddProperty(const std::string& key, int type, CJsonObject* member);
    // Keys never written, and (when not empty) the only keys written.
    void AddExcludeKey(const std::string& key);
    void AddIncludeKey(const std::string& key);

    // Compact UTF-8 JSON text of ToJsonValue followed by "\n".
    std::string ToJsonString() const;
    std::wstring ToJsonWString() const;
    // Parses the text (comments allowed, any value as the root) and reads the
    // root; a parse error returns false and changes nothing.
    bool FromJsonString(const char* text);
    bool FromJsonWString(const wchar_t* text);
    bool FromJson(const std::string& text);
    bool FromJson(const std::wstring& text);

protected:
    // Whether the filters let the key be written.
    bool IsWritten(const std::string& key) const;

private:
    void* MemberAt(size_t i) { return reinterpret_cast<char*>(this) + m_offsets[i]; }
    const void* MemberAt(size_t i) const { return reinterpret_cast<const char*>(this) + m_offsets[i]; }

    std::vector<std::string> m_keys;
    std::vector<int32_t> m_offsets;
    std::vector<int32_t> m_types;
    std::vector<std::string> m_excludeKeys;
    std::vector<std::string> m_includeKeys;
};

// The conversion rules of the mapping, shared with the record templates.
namespace JsonConvert {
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
