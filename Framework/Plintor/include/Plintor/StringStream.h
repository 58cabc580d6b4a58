#pragma once

#include "Plintor/Angle.h"
#include "Plintor/PlintorExport.h"
#include "Plintor/String.h"
#include "Plintor/TranslatedString.h"
#include "Plintor/Types.h"

namespace Kavro {

// Text conversion of values. Each specialisation offers:
//   static void toString(String& out, const T& value);      appends the text form
//   static bool fromString(StringView text, T& value);      false when the text is not a T
//   static T fromString(StringView text);                   the value (a fallback on failure)
//   static StringView getValidRegex();                      pattern of acceptable input
//   static void toDisplayString(const T& value, TranslatedString& out);
// The primary template is left undefined: an enumeration gets its specialisation in the
// module that owns it (and can then be bound with INIFactory::INIObject and ApplicationOption).
template <class T>
class StringStream;

// Shortest text that reads back to the same double; "NaN", "inf", "-inf" for the rest.
template <>
class PLINTOR_EXPORT StringStream<double> {
public:
    static void toString(String& out, const double& value);
    static String toString(const double& value) {
        String out;
        toString(out, value);
        return out;
    }
    // Whole text must be a number (blanks around it allowed); otherwise `value` becomes NaN
    // and the answer is false. "nan" and "inf" (any case, with a sign) are read.
    static bool fromString(StringView text, double& value);
    static double fromString(StringView text) {
        double value = 0;
        fromString(text, value);
        return value;
    }
    static StringView getValidRegex();
    static void toDisplayString(const double& value, TranslatedString& out);
};

template <>
class PLINTOR_EXPORT StringStream<float> {
public:
    static void toString(String& out, const float& value);
    static bool fromString(StringView text, float& value);
    static float fromString(StringView text) {
        float value = 0;
        fromString(text, value);
        return value;
    }
    static StringView getValidRegex();
};

// Plain decimal. Reading refuses (false, value unchanged) negative, too large, fractional,
// NaN and non-numeric text.
template <>
class PLINTOR_EXPORT StringStream<u32> {
public:
    static void toString(String& out, const u32& value);
    static String toString(const u32& value) {
        String out;
        toString(out, value);
        return out;
    }
    static bool fromString(StringView text, u32& value);
    // 0 when the text is not a number.
    static u32 fromString(StringView text) {
        u32 value = 0;
        fromString(text, value);
        return value;
    }
    static StringView getValidRegex();
    static void toDisplayString(const u32& value, TranslatedString& out);
};

template <>
class PLINTOR_EXPORT StringStream<u64> {
public:
    static void toString(String& out, const u64& value);
    static bool fromString(StringView text, u64& value);
    static u64 fromString(StringView text) {
        u64 value = 0;
        fromString(text, value);
        return value;
    }
    static StringView getValidRegex();
};

template <>
class PLINTOR_EXPORT StringStream<u8> {
public:
    static void toString(String& out, const u8& value);
    static bool fromString(StringView text, u8& value);
    static u8 fromString(StringView text) {
        u8 value = 0;
        fromString(text, value);
        return value;
    }
    static StringView getValidRegex();
};

template <>
class PLINTOR_EXPORT StringStream<i32> {
public:
    static void toString(String& out, const i32& value);
    static String toString(const i32& value) {
        String out;
        toString(out, value);
        return out;
    }
    static bool fromString(StringView text, i32& value);
    static i32 fromString(StringView text) {
        i32 value = 0;
        fromString(text, value);
        return value;
    }
    static StringView getValidRegex();
    static void toDisplayString(const i32& value, TranslatedString& out);
};

template <>
class PLINTOR_EXPORT StringStream<i64> {
public:
    static void toString(String& out, const i64& value);
    static bool fromString(StringView text, i64& value);
    static i64 fromString(StringView text) {
        i64 value = 0;
        fromString(text, value);
        return value;
    }
    static StringView getValidRegex();
};

// "true" / "false". Reads true/false, yes/no, on/off (any case) and 1/0.
template <>
class PLINTOR_EXPORT StringStream<bool> {
public:
    static void toString(String& out, const bool& value);
    static String toString(const bool& value) {
        String out;
        toString(out, value);
        return out;
    }
    static bool fromString(StringView text, bool& value);
    static bool fromString(StringView text) {
        bool value = false;
        fromString(text, value);
        return value;
    }
    static StringView getValidRegex();
    static void toDisplayString(const bool& value, TranslatedString& out);
};

// Text as it stands.
template <>
class PLINTOR_EXPORT StringStream<String> {
public:
    static void toString(String& out, const String& value) { out.append(value); }
    static String toString(const String& value) { return value; }
    static bool fromString(StringView text, String& value) {
        value = text;
        return true;
    }
    static String fromString(StringView text) { return String(text); }
    static StringView getValidRegex();
    static void toDisplayString(const String& value, TranslatedString& out) {
        out = TranslatedString::DirectString(value);
    }
};

// An angle as its number of degrees (internal units x 180 / 32768); NaN stays NaN.
template <>
class PLINTOR_EXPORT StringStream<Angle<double>> {
public:
    static void toString(String& out, const Angle<double>& value);
    static bool fromString(StringView text, Angle<double>& value);
    static Angle<double> fromString(StringView text) {
        Angle<double> value;
        fromString(text, value);
        return value;
    }
    static StringView getValidRegex();
};

}  // namespace Kavro
