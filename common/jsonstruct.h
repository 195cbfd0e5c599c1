// The record templates on top of CJsonObject: ArrayStruct<T> (a JSON array of
// records), CJsonBaseObj<T,N> (one JSON scalar as a record) and the reply
// envelope of the servers, ResStruct, with ResBaseStruct<T,N>,
// ResObjStruct<T> and ResArrayStruct<T>.
//
// Declaring a record: derive from CJsonObject (or another record), give each
// member its default, write ZARIX_RECORD(Name) for the special members (the
// default constructor calls the record's own SetProperties as its last step;
// copies and moves register nothing), and let SetProperties register the
// record's own members with AddProperty in their order.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "common/jsonobject.h"
#include "platform/soui/core/sstring.h"

// A JSON array of records (or of CJsonBaseObj scalars).  Reading appends to
// the elements already held; an empty array writes null.
template <class T>
class ArrayStruct : public std::vector<T>, public CJsonObject {
public:
    ArrayStruct() = default;
    ArrayStruct(const ArrayStruct&) = default;
    ArrayStruct(ArrayStruct&&) = default;
    ArrayStruct& operator=(const ArrayStruct&) = default;
    ArrayStruct& operator=(ArrayStruct&&) = default;
    ~ArrayStruct() override = default;

    // The elements' query texts one after another, nothing between them.
    std::string ToQueryString() const override {
        std::string out;
        for (const T& item : *this) out += item.ToQueryString();
        return out;
    }

    Json::Value ToJsonValue() const override {
        Json::Value result;
        for (const T& item : *this) result.append(item.ToJsonValue());
        return result;
    }

    // Appends one record per element; stops with false at the first element
    // its record refuses, keeping the elements appended before it.  Each
    // element is read in its place at the end of the vector, never copied.
    bool FromJsonValue(Json::Value value) override {
        if (!value.isNull() && !value.isArray()) return false;
        this->reserve(this->size() + value.size());
        for (Json::ArrayIndex i = 0; i < value.size(); ++i)
            if (!AppendRead([&](T& item) { return item.FromJsonValue(std::move(value[i])); })) return false;
        return true;
    }

    bool FromJsonSpan(const JsonSpan& value) override {
        if (value.IsNull()) return true;
        if (value.kind() != JsonSpan::ARRAY) return false;
        this->reserve(this->size() + value.Count());
        JsonSpan::Cursor cursor(value);
        JsonSpan element;
        while (cursor.NextElement(&element))
            if (!AppendRead([&](T& item) { return item.FromJsonSpan(element); })) return false;
        return true;
    }

private:
    // Appends a fresh element and reads it; an element that refuses its
    // value (or raises a conversion error) is taken off again.
    template <class Read>
    bool AppendRead(Read read) {
        this->emplace_back();
        bool ok = false;
        try {
            ok = read(this->back());
        } catch (...) {
            this->pop_back();
            throw;
        }
        if (!ok) this->pop_back();
        return ok;
    }
};

// One JSON scalar of type code N as a record.
template <class T, int N>
class CJsonBaseObj : public CJsonObject {
    static_assert(N >= JSON_FIELD_INT && N <= JSON_FIELD_SSTRING, "a scalar type code");
    static_assert(N != JSON_FIELD_INT || (std::is_integral_v<T> && sizeof(T) == 4 && std::is_signed_v<T>));
    static_assert(N != JSON_FIELD_INT64 || (std::is_integral_v<T> && sizeof(T) == 8 && std::is_signed_v<T>));
    static_assert(N != JSON_FIELD_SSTRING || std::is_same_v<T, SOUI::SStringW>);

public:
    CJsonBaseObj() : m_value(), m_nType(N) {}
    CJsonBaseObj(const T& value) : m_value(value), m_nType(N) {}
    CJsonBaseObj(const CJsonBaseObj&) = default;
    CJsonBaseObj(CJsonBaseObj&&) = default;
    CJsonBaseObj& operator=(const CJsonBaseObj&) = default;
    CJsonBaseObj& operator=(CJsonBaseObj&&) = default;
    ~CJsonBaseObj() override = default;

    std::string ToQueryString() const override { return JsonConvert::ScalarToQuery(N, &m_value); }
    Json::Value ToJsonValue() const override { return JsonConvert::ScalarToJson(N, &m_value); }

    // false (value kept) for null, an array or an object.
    bool FromJsonValue(Json::Value value) override {
        if (value.isNull() || value.isArray() || value.isObject()) return false;
        if constexpr (N == JSON_FIELD_INT) {
            m_value = JsonConvert::ReadInt32Scalar(value);
        } else {
            JsonConvert::ReadScalar(N, &m_value, value);
        }
        return true;
    }

    bool FromJsonSpan(const JsonSpan& value) override {
        if (value.IsNull() || value.kind() == JsonSpan::ARRAY || value.kind() == JsonSpan::OBJECT)
            return false;
        return FromJsonValue(value.ToValue());
    }

    T m_value;
    int32_t m_nType;
};

// The reply envelope: the result code under "ret" and "code" (the later key
// wins when a reply has both), and the message.
class ResStruct : public CJsonObject {
public:
    ZARIX_RECORD(ResStruct)

    void SetProperties() override {
        AddProperty("ret", JSON_FIELD_INT, &ret);
        AddProperty("code", JSON_FIELD_INT, &ret);
        AddProperty("msg", JSON_FIELD_STRING, &msg);
    }

    int32_t ret = -1;
    std::string msg;
};

// The envelope with one "data" member of type code N.
template <class T, int N>
class ResBaseStruct : public ResStruct {
public:
    ZARIX_RECORD(ResBaseStruct)

    void SetProperties() override { AddProperty("data", N, &data); }

    T data{};
};

// The envelope of a reply whose "data" is one record.
template <class T>
class ResObjStruct : public ResBaseStruct<T, JSON_FIELD_OBJECT> {
public:
    ResObjStruct() = default;
    ResObjStruct(const ResObjStruct&) = default;
    ResObjStruct(ResObjStruct&&) = default;
    ResObjStruct& operator=(const ResObjStruct&) = default;
    ResObjStruct& operator=(ResObjStruct&&) = default;
    ~ResObjStruct() override = default;
};

// The envelope of a reply whose "data" is an array of records.
template <class T>
class ResArrayStruct : public ResStruct {
public:
    ZARIX_RECORD(ResArrayStruct)

    void SetProperties() override { AddProperty("data", JSON_FIELD_ARRAY, &data); }

    ArrayStruct<T> data;
};
