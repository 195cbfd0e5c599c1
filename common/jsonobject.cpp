#include "common/jsonobject.h"

#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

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

void ReadScalar(int type, void* member, const Json::Value& v) {
    const bool absent = v.isNull();
    const auto kind = v.type();
    switch (type) {
        case JSON_FIELD_UINT: {
            auto& m = *static_cast<uint32_t*>(member);
            if (absent) {
                m = 0;
            } else if (kind == Json::intValue) {
                int64_t x = v.asInt64();
                if (x < 0) Fail("Negative integer can not be converted to unsigned integer");
                if (x > std::numeric_limits<uint32_t>::max()) Fail("unsigned integer out of UInt range");
                m = static_cast<uint32_t>(x);
            } else if (kind == Json::uintValue) {
                Fail("unsigned integer out of UInt range");
            } else if (kind == Json::realValue) {
                double d = v.asDouble();
                if (!(d >= 0.0 && d <= 4294967295.0)) Fail("Real out of unsigned integer range");
                m = static_cast<uint32_t>(d);
            } else if (kind == Json::stringValue) {
                m = static_cast<uint32_t>(static_cast<int32_t>(Saturate32(LeadingInteger(AsText(v)))));
            } else if (kind == Json::booleanValue) {
                m = v.asBool() ? 1 : 0;
            } else {
                Fail("Type is not convertible to uint");
            }
            break;
        }
        case JSON_FIELD_FLOAT: {
            auto& m = *static_cast<float*>(member);
            if (absent) {
                m = 0.0f;
            } else if (kind == Json::intValue) {
                m = static_cast<float>(v.asInt64());
            } else if (kind == Json::uintValue) {
                m = static_cast<float>(v.asUInt64());
            } else if (kind == Json::realValue) {
                double d = v.asDouble();
                // Out of the float range the nearest float is the infinity.
                if (std::fabs(d) > std::numeric_limits<float>::max()) {
                    m = d < 0 ? -std::numeric_limits<float>::infinity()
                              : std::numeric_limits<float>::infinity();
                } else {
                    m = static_cast<float>(d);
                }
            } else if (kind == Json::booleanValue) {
                m = v.asBool() ? 1.0f : 0.0f;
            } else {
                Fail("Type is not convertible to float");
            }
            break;
        }
        case JSON_FIELD_STRING:
            *static_cast<std::string*>(member) = AsText(v);
            break;
        case JSON_FIELD_BOOL: {
            auto& m = *static_cast<bool*>(member);
            switch (kind) {
                case Json::nullValue:
                    m = false;
                    break;
                case Json::intValue:
                    m = v.asInt64() != 0;
                    break;
                case Json::uintValue:
                    m = v.asUInt64() != 0;
                    break;
                case Json::realValue:
                    m = v.asDouble() != 0.0;
                    break;
                case Json::stringValue:
                    m = !AsText(v).empty();
                    break;
                case Json::booleanValue:
                    m = v.asBool();
                    break;
                default:
                    m = v.size() != 0;
                    break;
            }
            break;
        }
        case JSON_FIELD_INT64: {
            auto& m = *static_cast<int64_t*>(member);
            if (absent) {
                m = 0;
            } else if (kind == Json::intValue) {
                m = v.asInt64();
            } else if (kind == Json::uintValue) {
                Fail("unsigned integer out of Int64 range");
            } else if (kind == Json::realValue) {
                double d = v.asDouble();
                if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
                    Fail("Real out of Int64 range");
                m = static_cast<int64_t>(d);
            } else if (kind == Json::stringValue) {
                m = LeadingInteger(AsText(v));
            } else if (kind == Json::booleanValue) {
                m = v.asBool() ? 1 : 0;
            } else {
                Fail("Type is not convertible to Int64");
            }
            break;
        }
        case JSON_FIELD_UINT64: {
            auto& m = *static_cast<uint64_t*>(member);
            if (absent) {
                m = 0;
            } else if (kind == Json::intValue) {
                int64_t x = v.asInt64();
                if (x < 0) Fail("Negative integer can not be converted to UInt64");
                m = static_cast<uint64_t>(x);
            } else if (kind == Json::uintValue) {
                m = v.asUInt64();
            } else if (kind == Json::realValue) {
                double d = v.asDouble();
                if (!(d >= 0.0 && d < 18446744073709551616.0)) Fail("Real out of UInt64 range");
                m = static_cast<uint64_t>(d);
            } else if (kind == Json::stringValue) {
                m = static_cast<uint64_t>(LeadingInteger(AsText(v)));
            } else if (kind == Json::booleanValue) {
                m = v.asBool() ? 1 : 0;
            } else {
                Fail("Type is not convertible to UInt64");
            }
            break;
        }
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

CJsonObject& CJsonObject::operator=(const CJsonObject& other) {
    if (this != &other) {
        m_keys = other.m_keys;
        m_offsets = other.m_offsets;
        m_types = other.m_types;
        m_excludeKeys = other.m_excludeKeys;
        m_includeKeys = other.m_includeKeys;
    }
    return *this;
}

void CJsonObject::AddProperty(const std::string& key, int type, void* member) {
    m_keys.push_back(key);
    m_offsets.push_back(
        static_cast<int32_t>(reinterpret_cast<char*>(member) - reinterpret_cast<char*>(this)));
    m_types.push_back(type);
}

void CJsonObject::AddProperty(const std::string& key, int type, CJsonObject* member) {
    AddProperty(key, type, static_cast<void*>(member));
}

void CJsonObject::AddExcludeKey(const std::string& key) {
    m_excludeKeys.push_back(key);
}
void CJsonObject::AddIncludeKey(const std::string& key) {
    m_includeKeys.push_back(key);
}

void CJsonObject::ClearProperties() {
    m_keys.clear();
    m_offsets.clear();
    m_types.clear();
}

void CJsonObject::SetProperties() {}

bool CJsonObject::IsWritten(const std::string& key) const {
    if (std::find(m_excludeKeys.begin(), m_excludeKeys.end(), key) != m_excludeKeys.end()) return false;
    return m_includeKeys.empty() ||
           std::find(m_includeKeys.begin(), m_includeKeys.end(), key) != m_includeKeys.end();
}

std::string CJsonObject::ToQueryString() const {
    std::string out;
    for (size_t i = 0; i < m_keys.size(); ++i) {
        if (!IsWritten(m_keys[i])) continue;
        const int type = m_types[i];
        if (!out.empty()) out += '&';
        if (type == JSON_FIELD_ARRAY) {
            out += static_cast<const CJsonObject*>(MemberAt(i))->ToQueryString();
            continue;
        }
        out += m_keys[i];
        out += '=';
        if (type == JSON_FIELD_OBJECT) {
            out += static_cast<const CJsonObject*>(MemberAt(i))->ToQueryString();
        } else {
            out += JsonConvert::ScalarToQuery(type, MemberAt(i));
        }
    }
    return out;
}

Json::Value CJsonObject::ToJsonValue() const {
    Json::Value result;
    for (size_t i = 0; i < m_keys.size(); ++i) {
        if (!IsWritten(m_keys[i])) continue;
        const int type = m_types[i];
        if (type < JSON_FIELD_INT || type > JSON_FIELD_ARRAY) continue;
        if (type == JSON_FIELD_OBJECT || type == JSON_FIELD_ARRAY) {
            result[m_keys[i]] = static_cast<const CJsonObject*>(MemberAt(i))->ToJsonValue();
        } else {
            result[m_keys[i]] = JsonConvert::ScalarToJson(type, MemberAt(i));
        }
    }
    return result;
}

bool CJsonObject::FromJsonValue(Json::Value value) {
    if (!value.isNull() && !value.isObject()) return false;
    if (value.isNull()) return true;
    static const Json::Value kNull;
    for (size_t i = 0; i < m_keys.size(); ++i) {
        const std::string& key = m_keys[i];
        const Json::Value* found = value.find(key.data(), key.data() + key.size());
        const Json::Value& v = found ? *found : kNull;
        const int type = m_types[i];
        switch (type) {
            case JSON_FIELD_INT: {
                // Only a JSON integer within the int32 range is taken; a larger
                // positive value or any other kind leaves the member as it is.
                if (v.type() == Json::intValue) {
                    int64_t x = v.asInt64();
                    if (x < std::numeric_limits<int32_t>::min())
                        throw JsonConversionError("unsigned integer out of signed int range");
                    if (x <= std::numeric_limits<int32_t>::max())
                        *static_cast<int32_t*>(MemberAt(i)) = static_cast<int32_t>(x);
                }
                break;
            }
            case JSON_FIELD_OBJECT:
            case JSON_FIELD_ARRAY:
                if (!static_cast<CJsonObject*>(MemberAt(i))->FromJsonValue(v)) return false;
                break;
            default:
                JsonConvert::ReadScalar(type, MemberAt(i), v);
                break;
        }
    }
    return true;
}

std::string CJsonObject::ToJsonString() const {
    static const Json::StreamWriterBuilder kCompact = [] {
        Json::StreamWriterBuilder b;
        b["indentation"] = "";
        b["emitUTF8"] = true;
        return b;
    }();
    return Json::writeString(kCompact, ToJsonValue()) + "\n";
}

std::wstring CJsonObject::ToJsonWString() const {
    return Utf8ToWide(ToJsonString());
}

bool CJsonObject::FromJsonString(const char* text) {
    if (!text) return false;
    static const Json::CharReaderBuilder kReader = [] {
        Json::CharReaderBuilder b;
        b["allowComments"] = true;
        b["strictRoot"] = false;
        b["allowTrailingCommas"] = false;
        return b;
    }();
    std::unique_ptr<Json::CharReader> reader(kReader.newCharReader());
    Json::Value root;
    std::string errors;
    const size_t len = std::strlen(text);
    // The reader throws on input nested deeper than its stack limit; that is a
    // parse error like any other.
    try {
        if (!reader->parse(text, text + len, &root, &errors)) return false;
    } catch (const Json::Exception&) {
        return false;
    }
    return FromJsonValue(root);
}

bool CJsonObject::FromJsonWString(const wchar_t* text) {
    if (!text) return false;
    return FromJsonString(WideToUtf8(std::wstring(text)).c_str());
}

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

const Json::Value& JsonMemberW(const Json::Value& value, const wchar_t* key) {
    static const Json::Value kNull;
    if (!key || !value.isObject()) return kNull;
    std::string k = WideToUtf8(key);
    const Json::Value* found = value.find(k.data(), k.data() + k.size());
    return found ? *found : kNull;
}
