// Helpers shared by the record tests.
#pragma once

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include <memory>
#include <string>

#include "common/jsonobject.h"

namespace recordtest {

// JSON text written again compactly, so that two texts compare equal when
// they hold the same values whatever their spacing and key order.
inline std::string Canonical(const std::string& json) {
    Json::CharReaderBuilder rb;
    std::unique_ptr<Json::CharReader> reader(rb.newCharReader());
    Json::Value v;
    std::string errors;
    if (!reader->parse(json.data(), json.data() + json.size(), &v, &errors)) return "UNPARSABLE: " + json;
    Json::StreamWriterBuilder wb;
    wb["indentation"] = "";
    return Json::writeString(wb, v);
}

inline Json::Value Parse(const std::string& json) {
    Json::CharReaderBuilder rb;
    std::unique_ptr<Json::CharReader> reader(rb.newCharReader());
    Json::Value v;
    std::string errors;
    reader->parse(json.data(), json.data() + json.size(), &v, &errors);
    return v;
}

// Reads the text into a fresh record, writes it again and expects the same
// values back: every key of the text is registered with a fitting type.
template <class T>
T ExpectRoundTrip(const std::string& json) {
    T record;
    EXPECT_TRUE(record.FromJson(json)) << json;
    EXPECT_EQ(Canonical(record.ToJsonString()), Canonical(json));
    return record;
}

}  // namespace recordtest
