// The kinds of a reply envelope's "code" and "data", read without mapping
// any member: for the strict readings that must tell a JSON boolean from
// the text "true" and the integer 0 from "0" before a record's coercing
// mapping reads them.
#pragma once

#include <string_view>

#include "common/jsonobject.h"

class CReplyKinds : public CJsonObject {
public:
    bool FromJsonSpan(const JsonSpan& value) override {
        if (value.kind() != JsonSpan::OBJECT) return false;
        JsonSpan::Cursor cursor(value);
        std::string_view key;
        JsonSpan member;
        while (cursor.NextMember(&key, &member)) {
            if (JsonSpan::KeyEquals(key, "code")) code = member;
            if (JsonSpan::KeyEquals(key, "data")) data = member.kind();
        }
        return true;
    }
    // The "code" member as it stands (kind ABSENT when there is none); it
    // points into the text that was read.
    JsonSpan code;
    JsonSpan::Kind data = JsonSpan::ABSENT;
};
