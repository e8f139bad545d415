// Reading reply bodies and the stored secret into records.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "plenk_client/json.hpp"

namespace plenk_client {
namespace {

// Feeds JSON texts to `decode` and checks the records, messages and positions that come back.
// Texts that must fail sit in one table: a row carries a Shape, `failure` turns that run-time
// value into the matching `decode<T>` call, and one parameterised test compares the message. The
// `Reader` tests further down call `decode` directly, for accepted spellings, number limits,
// skipped members and exact positions. Small builders wrap a user or a role in the record around
// it, so a row spells out just the part under test. Messages are compared in full, so rewording
// one in the reader means changing it here too.
enum class Shape {
  Auth,
  Companies,
  Active,
  Settings,
  Day,
  Session,
  Shot,
  Error,
  Secret,
};

// The decoding failure of `text` read as `shape`, or nullopt when it decodes.
std::optional<DecodeError> failure(Shape shape, std::string_view text) {
  // Generic because `decode<T>` gives a different result type for each record. It drops the
  // decoded value and keeps the error; the return type is spelled out since the two returns,
  // nullopt and an error, would not deduce to one type.
  auto pick = [](auto result) -> std::optional<DecodeError> {
    if (result) return std::nullopt;
    return result.error();
  };
  switch (shape) {
    case Shape::Auth:
      return pick(decode<MobileAuth>(text));
    case Shape::Companies:
      return pick(decode<std::vector<Company>>(text));
    case Shape::Active:
      // The record is wrapped in an optional here, so a bare `null` decodes to "nothing active"
      // instead of failing. Rows of this shape therefore need other texts, such as `{}` or
      // `nullx`.
      return pick(decode<std::optional<ActiveSession>>(text));
    case Shape::Settings:
      return pick(decode<TrackingSettings>(text));
    case Shape::Day:
      return pick(decode<WorkDay>(text));
    case Shape::Session:
      return pick(decode<TimeSession>(text));
    case Shape::Shot:
      return pick(decode<ScreenshotRef>(text));
    case Shape::Error:
      return pick(decode<ApiError>(text));
    case Shape::Secret:
      return pick(decode<Stored>(text));
  }
  // Reached when no case matches. A Shape added without its case would end here and look like a
  // text that decoded, so its rows would fail at the `has_value` assertion in the test.
  return std::nullopt;
}

// A MobileAuth around a User written as `user`.
std::string auth_with_user(std::string_view user) {
  // The user goes in as raw JSON, so a caller can pass an object, an array or, with its own
  // quotes, a string: `"u1"` gives `{"user":"u1","session_id":...`. The members around it are
  // complete and valid, which leaves the user as the only possible cause of a failure.
  return R"({"user":)" + std::string(user) +
         R"(,"session_id":"s","access_token":"a","access_expires_at":1,"refresh_token":"r","session_expires_at":2})";
}

// A period without `ended_at`, which reads as still running. It serves as a whole text and also as
// a member inside larger ones, so a change to its values reaches the period, active session and
// day checks below.
const std::string SESSION = R"({"id":"t1","company_id":"c1","user_id":"u1","started_at":5})";

// One row of the table. `text` and `message` are strings rather than pointers because some rows
// build them at run time with the helpers or by adding `OF`.
struct Failing {
  // Becomes the last part of the test's name through the lambda at the end of the table, as in
  // `Records/Fails.WithMessage/settings_short`. GoogleTest wants such names unique and made of
  // letters, digits and underscores.
  const char* name;
  Shape shape;
  std::string text;
  std::string message;
};

// Holds no state; the row from `GetParam()` is all that differs between runs.
class Fails : public testing::TestWithParam<Failing> {};

// Runs once for each row. The rows carry no position, so it is only checked to be set; exact
// positions are the business of the `LineAndColumn` test.
TEST_P(Fails, WithMessage) {
  const auto& c = GetParam();
  const auto err = failure(c.shape, c.text);
  // Must stop the test here, because the lines below look into the optional.
  ASSERT_TRUE(err.has_value()) << c.text;
  EXPECT_EQ(err->message, c.message) << c.text;
  // Lines and columns count from 1, so a position left at zero is caught.
  EXPECT_GE(err->line, 1u);
  EXPECT_GE(err->column, 1u);
}

// The common tail of the unknown-variant messages, with the roles in the order the reader lists
// them. A new role has to be added here for those rows to match.
const std::string OF = "one of `owner`, `manager`, `worker`";
// A list of one company with the role pasted in as raw JSON. Quotes belong to the argument:
// `"owner"`, quotes included, gives `[{"id":"c","name":"n","role":"owner"}]`, while `0` or `null`
// puts a value of another type there.
std::string company_with_role(std::string_view role) {
  return R"([{"id":"c","name":"n","role":)" + std::string(role) + "}]";
}

// Array form counts optional fields too: `[true, false]` fails with length 2 of 3 although
// `idle_minutes` may be left out of an object. Member names are matched exactly, so `Name` is
// skipped as unknown and `name` is then reported missing. The integer rows sit one step outside
// the range: 2147483648 is one above the highest signed 32-bit value and -2147483649 one below the
// lowest. A row holds a single mistake or is meant to show which of several is reported first, as
// with the user that lacks both email and name.
INSTANTIATE_TEST_SUITE_P(
    Records, Fails,
    testing::Values(
        // Array form: too short names the count and the record, too long fails
        // at the surplus element.
        Failing{"settings_short", Shape::Settings, "[true, false]",
                "invalid length 2, expected struct TrackingSettings with 3 elements"},
        Failing{"settings_long", Shape::Settings, "[true,false,null,1]", "trailing content"},
        Failing{"secret_empty_array", Shape::Secret, "[]",
                "invalid length 0, expected struct Stored with 1 element"},
        Failing{"user_two", Shape::Auth, auth_with_user(R"(["u","e"])"),
                "invalid length 2, expected struct User with 4 elements"},
        Failing{"session_four", Shape::Session, R"(["t","c","u",5])",
                "invalid length 4, expected struct TimeSession with 5 elements"},
        Failing{"user_five", Shape::Auth, auth_with_user(R"(["u","e","n",true,1])"),
                "trailing content"},
        // Record given as another JSON type.
        Failing{"settings_string", Shape::Settings, R"("x")",
                "invalid type: string, expected struct TrackingSettings"},
        Failing{"settings_int", Shape::Settings, "5",
                "invalid type: integer, expected struct TrackingSettings"},
        Failing{"settings_float", Shape::Settings, "-5.5e3",
                "invalid type: floating-point number, expected struct TrackingSettings"},
        Failing{"secret_bool", Shape::Secret, "true",
                "invalid type: boolean, expected struct Stored"},
        Failing{"settings_null", Shape::Settings, "null",
                "invalid type: null, expected struct TrackingSettings"},
        Failing{"user_string", Shape::Auth, auth_with_user(R"("u1")"),
                "invalid type: string, expected struct User"},
        // Duplicates, also after null for an optional field.
        Failing{"dup_id", Shape::Shot, R"({"id":"a","taken_at":1,"id":"a"})",
                "duplicate field `id`"},
        Failing{
            "dup_ended_at", Shape::Session,
            R"({"id":"t","ended_at":null,"company_id":"c","user_id":"u","started_at":1,"ended_at":7})",
            "duplicate field `ended_at`"},
        Failing{"dup_escaped", Shape::Error, R"({"code":"a","c\u006fde":"b","message":"m"})",
                "duplicate field `code`"},
        // Missing fields are reported in declaration order.
        Failing{"user_no_email_no_name", Shape::Auth, auth_with_user(R"({"id":"u"})"),
                "missing field `email`"},
        Failing{"user_name_wrong_case", Shape::Auth,
                auth_with_user(R"({"id":"u","email":"e","Name":"n"})"), "missing field `name`"},
        Failing{"active_empty", Shape::Active, "{}", "missing field `session`"},
        Failing{"error_no_message", Shape::Error, R"({"code":"bad"})", "missing field `message`"},
        Failing{
            "day_no_breaks", Shape::Day,
            R"({"company_id":"c","user_id":"u","from":0,"to":1,"as_of":1,"worked_ms":0,"break_ms":0,"sessions":[]})",
            "missing field `breaks`"},
        Failing{"settings_empty", Shape::Settings, "{ }", "missing field `activity`"},
        // Field types.
        Failing{"email_verified_null", Shape::Auth,
                auth_with_user(R"({"id":"u","email":"e","name":"n","email_verified":null})"),
                "invalid type: null, expected a boolean"},
        Failing{
            "day_sessions_null", Shape::Day,
            R"({"company_id":"c","user_id":"u","from":0,"to":1,"as_of":1,"worked_ms":0,"break_ms":0,"sessions":null,"breaks":[]})",
            "invalid type: null, expected an array"},
        Failing{"text_as_int", Shape::Secret, R"({"refresh_token":12})",
                "invalid type: integer, expected a string"},
        Failing{"bool_as_string", Shape::Settings, R"({"activity":"true","screenshots":true})",
                "invalid type: string, expected a boolean"},
        Failing{"list_element", Shape::Companies, R"([{"id":"c","name":"n","role":"worker"},7])",
                "invalid type: integer, expected struct Company"},
        // Integer ranges; no fraction or exponent where an integer goes.
        Failing{"i32_over", Shape::Settings, "[true,false,2147483648]",
                "integer out of range, expected a signed 32-bit integer"},
        Failing{"i32_over_not_last", Shape::Settings,
                R"({"idle_minutes":2147483648,"activity":true,"screenshots":true})",
                "integer out of range, expected a signed 32-bit integer"},
        Failing{"i32_under", Shape::Settings, "[true,false,-2147483649]",
                "integer out of range, expected a signed 32-bit integer"},
        Failing{"i32_fraction", Shape::Settings, "[true,false,5.0]",
                "invalid type: floating-point number, expected a signed 32-bit integer"},
        Failing{"i32_exponent", Shape::Settings, "[true,false,5e0]",
                "invalid type: floating-point number, expected a signed 32-bit integer"},
        Failing{"i32_digits_string", Shape::Settings, R"([true,false,"5"])",
                "invalid type: string, expected a signed 32-bit integer"},
        Failing{"i64_over", Shape::Shot, R"(["s",9223372036854775808])",
                "integer out of range, expected a signed 64-bit integer"},
        Failing{"i64_under", Shape::Shot, R"(["s",-9223372036854775809])",
                "integer out of range, expected a signed 64-bit integer"},
        Failing{"i64_huge", Shape::Shot, R"(["s",184467440737095516160000])",
                "integer out of range, expected a signed 64-bit integer"},
        Failing{"leading_zero", Shape::Shot, R"(["s",012])", "invalid number: leading zero"},
        Failing{"bare_minus", Shape::Shot, R"(["s",-])", "invalid number"},
        Failing{"malformed_float", Shape::Shot, R"(["s",1.])", "invalid number"},
        // Roles.
        Failing{"role_capital", Shape::Companies, company_with_role(R"("Owner")"),
                "unknown variant `Owner`, expected " + OF},
        Failing{"role_spaces", Shape::Companies, company_with_role(R"(" owner")"),
                "unknown variant ` owner`, expected " + OF},
        Failing{"role_object_unknown", Shape::Companies, company_with_role(R"({"boss":null})"),
                "unknown variant `boss`, expected " + OF},
        Failing{"role_object_value", Shape::Companies, company_with_role(R"({"worker":1})"),
                "invalid type: integer, expected null"},
        Failing{"role_object_empty", Shape::Companies, company_with_role("{}"),
                "expected a variant of enum Role, found an empty object"},
        Failing{"role_object_two", Shape::Companies,
                company_with_role(R"({"worker":null,"owner":null})"),
                "expected `}` after the variant"},
        Failing{"role_object_no_colon", Shape::Companies, company_with_role(R"({"worker" null})"),
                "expected `:`"},
        Failing{"role_null", Shape::Companies, company_with_role("null"),
                "invalid type: null, expected enum Role"},
        Failing{"role_zero", Shape::Companies, company_with_role("0"),
                "invalid type: integer, expected enum Role"},
        Failing{"role_array", Shape::Companies, company_with_role(R"(["worker"])"),
                "invalid type: array, expected enum Role"},
        // Whole text: trailing content and empty bodies.
        Failing{"trailing_after_record", Shape::Shot, R"({"id":"a","taken_at":1} x)",
                "trailing content"},
        Failing{"trailing_second_value", Shape::Companies, "[] []", "trailing content"},
        Failing{"trailing_after_null", Shape::Active, "nullx", "trailing content"},
        Failing{"empty", Shape::Auth, "", "unexpected end of input"},
        Failing{"whitespace_only", Shape::Active, " \r\n\t ", "unexpected end of input"},
        Failing{"truncated", Shape::Shot, R"({"id":"a","taken_at":1)", "unexpected end of input"},
        Failing{"truncated_literal", Shape::Active, "nu", "unexpected end of input"},
        // Malformed JSON, in known and in unknown members.
        Failing{"no_colon", Shape::Settings, R"({"activity" true})", "expected `:`"},
        Failing{"no_comma", Shape::Settings, R"({"activity":true "screenshots":true})",
                "expected `,` or `}`"},
        Failing{"object_trailing_comma", Shape::Settings,
                R"({"activity":true,"screenshots":true,})", "trailing comma"},
        Failing{"list_trailing_comma", Shape::Companies,
                R"([{"id":"c","name":"n","role":"owner"},])", "trailing comma"},
        Failing{"key_not_string", Shape::Settings, R"({activity:true})", "expected a string key"},
        Failing{"bad_literal", Shape::Settings, R"({"activity":ture})", "invalid literal"},
        Failing{"unknown_malformed", Shape::Shot, R"({"id":"a","x":[1,2,,3],"taken_at":1})",
                "expected a value"},
        Failing{"unknown_unclosed", Shape::Shot, R"({"id":"a","x":{"y":[1,{"z":2]},"taken_at":1})",
                "expected `,` or `}`"},
        Failing{"unknown_bad_number", Shape::Shot, R"({"x":-01,"id":"a","taken_at":1})",
                "invalid number: leading zero"},
        Failing{"unknown_trailing_comma", Shape::Shot, R"({"x":[1,],"id":"a","taken_at":1})",
                "trailing comma"},
        Failing{"unknown_bare_word", Shape::Shot, R"({"x":nan,"id":"a","taken_at":1})",
                "invalid literal"},
        // Strings.
        Failing{"control_char", Shape::Secret, "{\"refresh_token\":\"a\tb\"}",
                "control character in string"},
        Failing{"bad_escape", Shape::Secret, R"({"refresh_token":"a\qb"})", "invalid escape"},
        Failing{"bad_u_escape", Shape::Secret, R"({"refresh_token":"\u12g4"})",
                "invalid \\u escape"},
        Failing{"lone_low_surrogate", Shape::Secret, R"({"refresh_token":"\udc00"})",
                "lone surrogate in \\u escape"},
        Failing{"lone_high_surrogate", Shape::Secret, R"({"refresh_token":"\ud800x"})",
                "lone surrogate in \\u escape"},
        Failing{"invalid_utf8", Shape::Secret, "{\"refresh_token\":\"\xC0\xAF\"}",
                "invalid UTF-8 in string"},
        Failing{"utf8_surrogate", Shape::Secret, "{\"refresh_token\":\"\xED\xA0\x80\"}",
                "invalid UTF-8 in string"},
        Failing{"utf8_in_unknown_key", Shape::Secret, "{\"\xFF\":1,\"refresh_token\":\"t\"}",
                "invalid UTF-8 in string"},
        Failing{"unterminated", Shape::Secret, R"({"refresh_token":"abc)",
                "unexpected end of input"}),
    [](const auto& info) { return std::string(info.param.name); });

// Object members may come in any order, and leaving out `idle_minutes` means the same as `null`.
// Array form goes by position, so there the `null` has to be written. Whitespace around the whole
// text is accepted.
TEST(Reader, TrackingSettingsForms) {
  const TrackingSettings expected{true, false, std::nullopt};
  for (const char* text : {R"({"activity":true,"screenshots":false})",
                           R"({"screenshots":false,"idle_minutes":null,"activity":true})",
                           "[true, false, null]", " \n[true,false,null]\r\n\t"}) {
    auto r = decode<TrackingSettings>(text);
    ASSERT_TRUE(r) << text << ": " << to_string(r.error());
    EXPECT_EQ(*r, expected) << text;
  }
  struct Bound {
    const char* text;
    std::int32_t value;
  };
  // Both ends of the signed 32-bit range must still decode; the rows `i32_over` and `i32_under`
  // cover the next step outwards. The lowest value is written as a subtraction because C++ applies
  // the minus after reading the literal, and 2147483648 does not fit a 32-bit int. `-0` is a valid
  // integer and reads as 0.
  for (const auto& [text, value] :
       {Bound{"[true,true,2147483647]", 2147483647},
        Bound{"[true,true,-2147483648]", -2147483647 - 1}, Bound{"[true,true,-0]", 0}}) {
    auto r = decode<TrackingSettings>(text);
    ASSERT_TRUE(r) << text << ": " << to_string(r.error());
    // `idle_minutes` is an optional, and an empty one compares unequal to a number, so this also
    // fails if the value was dropped.
    EXPECT_EQ(r->idle_minutes, value);
  }
}

// Each number is read as a field and skipped as an unknown value, once at the
// end of a short text and once with plenty of text after it: the reader
// counts up to sixteen digits at once only when there is room for the load.
TEST(Reader, Integers) {
  struct Case {
    const char* number;
    std::optional<std::int64_t> value;  // as a signed 64-bit field
    // Left empty, and not looked at, in rows that have a value.
    const char* message;                // when it is no such field
    // Kept apart from `value` because the two can differ: 9223372036854775808 is too large for the
    // field but is well-formed, so it must be skipped without complaint as an unknown member.
    bool json;                          // a well-formed JSON number
  };
  constexpr const char* RANGE = "integer out of range, expected a signed 64-bit integer";
  // Decided by how the number is written, not by its value: `1234567890123456e1` is a whole number
  // and fits 64 bits, yet the exponent makes it a floating-point number.
  constexpr const char* FLOAT =
      "invalid type: floating-point number, expected a signed 64-bit integer";
  // The digit counts surround the places where a reader that takes digits in blocks could slip: 8
  // and 9, then 15, 16 and 17, up to the 19 digits of the largest value. The limits are not
  // symmetric, as -9223372036854775808 fits and the same digits without the minus do not.
  // 18446744073709551616 is 2 to the power of 64, which would wrap to 0 in unsigned 64-bit
  // arithmetic if overflow went unnoticed.
  for (const auto& c : {
           // A lone zero is valid with or without a minus. Any digit after a leading zero is not,
           // hence the failures of `00` and `0123456789012` below.
           Case{"0", 0, "", true},
           Case{"-0", 0, "", true},
           Case{"7", 7, "", true},
           Case{"12345678", 12345678, "", true},
           Case{"123456789", 123456789, "", true},
           Case{"1700000000000", 1700000000000, "", true},
           Case{"-1700000000000", -1700000000000, "", true},
           Case{"123456789012345", 123456789012345, "", true},
           Case{"1234567890123456", 1234567890123456, "", true},
           Case{"12345678901234567", 12345678901234567, "", true},
           Case{"123456789012345678", 123456789012345678, "", true},
           Case{"9223372036854775807", INT64_MAX, "", true},
           Case{"-9223372036854775808", INT64_MIN, "", true},
           Case{"9223372036854775808", std::nullopt, RANGE, true},
           Case{"-9223372036854775809", std::nullopt, RANGE, true},
           Case{"18446744073709551616", std::nullopt, RANGE, true},
           Case{"12345678.5", std::nullopt, FLOAT, true},
           Case{"1234567890123456e1", std::nullopt, FLOAT, true},
           Case{"1E-2", std::nullopt, FLOAT, true},
           Case{"1700000000000e3", std::nullopt, FLOAT, true},
           Case{"00", std::nullopt, "invalid number: leading zero", false},
           Case{"0123456789012", std::nullopt, "invalid number: leading zero", false},
           Case{"-", std::nullopt, "invalid number", false},
           Case{"+1", std::nullopt, "expected a value", false},
           Case{"12345678.", std::nullopt, "invalid number", false},
           Case{"1e+", std::nullopt, "invalid number", false},
       }) {
    // The padding is plain whitespace after the number, so it must change neither the value nor
    // the message. Without it the field form ends right away: in `["s",7]` a single byte follows
    // the digit.
    for (const std::string pad : {"", "                                "}) {
      // Array form puts the number in second place, which is `taken_at`.
      const std::string as_field = std::string(R"(["s",)") + c.number + pad + "]";
      auto field = decode<ScreenshotRef>(as_field);
      if (c.value) {
        ASSERT_TRUE(field) << as_field << ": " << to_string(field.error());
        EXPECT_EQ(field->taken_at, *c.value) << as_field;
      } else {
        ASSERT_FALSE(field) << as_field;
        EXPECT_EQ(field.error().message, c.message) << as_field;
      }
      // Here the same number belongs to `x`, a member the record does not have, while `id` and
      // `taken_at` are valid. Success or failure thus depends on the skipped number alone.
      const std::string skipped =
          std::string(R"({"id":"s","x":)") + c.number + pad + R"(,"taken_at":1})";
      // Skipping checks the syntax but not the range: 18446744073709551616 passes, while `00` or
      // `1e+` fails the whole text.
      EXPECT_EQ(decode<ScreenshotRef>(skipped).has_value(), c.json) << skipped;
    }
  }
}

// `email_verified` is false when left out, in object and in array form alike. A user may therefore
// have three or four elements, although the message for a shorter one speaks of 4.
TEST(Reader, UserDefaultsAndForms) {
  const User plain{"u", "e", "n", false};
  for (const std::string user :
       {R"({"id":"u","email":"e","name":"n"})", R"(["u","e","n"])", R"(["u","e","n",false])"}) {
    auto r = decode<MobileAuth>(auth_with_user(user));
    ASSERT_TRUE(r) << user << ": " << to_string(r.error());
    EXPECT_EQ(r->user, plain) << user;
  }
  // False is also the default, so the loop above would pass even if the fourth element were
  // ignored. Only a true value shows that it is read.
  auto verified = decode<MobileAuth>(auth_with_user(R"(["u","e","n",true])"));
  ASSERT_TRUE(verified);
  EXPECT_TRUE(verified->user.email_verified);
}

// The texts all differ, so two swapped fields would show up in the comparison. The end time of -1
// shows that negative times decode like others.
TEST(Reader, MobileAuthFull) {
  auto r = decode<MobileAuth>(
      R"({"user":{"id":"u1","email":"a@b.c","name":"Ann","email_verified":true},)"
      R"("session_id":"s1","access_token":"at","access_expires_at":1700000000000,)"
      R"("refresh_token":"rt","session_expires_at":-1})");
  ASSERT_TRUE(r) << to_string(r.error());
  // The parentheses around the record are needed: the preprocessor does not treat braces as
  // grouping and would split the macro's arguments at the commas inside.
  EXPECT_EQ(*r,
            (MobileAuth{User{"u1", "a@b.c", "Ann", true}, "s1", "at", 1700000000000, "rt", -1}));
  // Array form nests, with the user as an array inside the outer one, and must give a record equal
  // to the one read from the object.
  auto as_array =
      decode<MobileAuth>(R"([["u1","a@b.c","Ann",true],"s1","at",1700000000000,"rt",-1])");
  ASSERT_TRUE(as_array) << to_string(as_array.error());
  EXPECT_EQ(*as_array, *r);
}

TEST(Reader, RunningPeriod) {
  const TimeSession running{"t1", "c1", "u1", 5, std::nullopt};
  // The list type is spelled out because `SESSION` is a string and the other entries are literals;
  // a bare braced list of mixed types would not compile in a range `for`.
  for (const std::string& text : std::initializer_list<std::string>{
           SESSION,
           R"({"id":"t1","company_id":"c1","user_id":"u1","started_at":5,"ended_at":null})",
           R"(["t1","c1","u1",5,null])"}) {
    auto r = decode<TimeSession>(text);
    ASSERT_TRUE(r) << text << ": " << to_string(r.error());
    EXPECT_EQ(*r, running);
  }
  // The counterpart with an end, so a reader that lost the fifth element could not pass by leaving
  // `ended_at` empty.
  auto ended = decode<TimeSession>(R"(["t1","c1","u1",5,9])");
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->ended_at, 9);
}

TEST(Reader, UnknownKeysAreCheckedAndSkipped) {
  // Unknown members before, between and after the known ones, repeated, of
  // every kind and nesting.
  const std::string text =
      R"({"x":{"a":[1,-2.5e+3,{"b":[[],{}]},"s\"\\"],"c":null},"id":"a","x":[true,false],)"
      R"("y":"\ud83d\ude00","taken_at":1,"x":0,"z":{"":{"":[]}}})";
  // `x` occurs three times without an error: the duplicate check is for the record's own fields.
  // The values are still parsed, so the escaped quote and backslash in `"s\"\\"` must not end the
  // string early.
  auto r = decode<ScreenshotRef>(text);
  ASSERT_TRUE(r) << to_string(r.error());
  EXPECT_EQ(*r, (ScreenshotRef{"a", 1}));

  // Nesting far deeper than any record, in both balanced and broken form.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // A reader that called itself once per level would need 100,000 stack frames here and could
  // crash, so skipping must not depend on the depth of the call stack.
  auto nested = decode<ScreenshotRef>(R"({"x":)" + deep + R"(,"id":"a","taken_at":1})");
  ASSERT_TRUE(nested) << to_string(nested.error());
  // The brackets are opened but not closed, and the `}` stands where an element is due. Skipping
  // has to notice this rather than search for the end of the object.
  auto broken = decode<ScreenshotRef>(R"({"x":)" + std::string(100000, '[') + "}");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, "expected a value");
}

TEST(Reader, KeysAndTextsAreComparedAfterEscapes) {
  auto user =
      decode<MobileAuth>(auth_with_user(R"({"id":"u","email":"e","n\u0061me":"N\u00e9\n"})"));
  ASSERT_TRUE(user) << to_string(user.error());
  EXPECT_EQ(user->user.name, "N\xC3\xA9\n");

  auto companies = decode<std::vector<Company>>(company_with_role(R"("own\u0065r")"));
  ASSERT_TRUE(companies) << to_string(companies.error());
  EXPECT_EQ(companies->front().role, Role::Owner);

  // Escapes of every kind and a surrogate pair; raw UTF-8 and the slash as
  // they are.
  auto secret = decode<Stored>(R"({"refresh_token":"\"\\\/\b\f\n\r\t\u0000\ud83d\ude00é/"})");
  ASSERT_TRUE(secret) << to_string(secret.error());
  // The length is given because the text contains a zero byte; without it the constructor would
  // stop after the first 8 bytes. The 16 are nine single-byte characters including the zero, four
  // bytes for the surrogate pair, two for the accented letter and one for the slash.
  EXPECT_EQ(secret->refresh_token, std::string("\"\\/\b\f\n\r\t\0\xF0\x9F\x98\x80\xC3\xA9/", 16));
}

// A role is either a string or an object whose one member is named after the role and holds
// `null`. The `role_object` rows of the table cover the ways in which the second form can go
// wrong.
TEST(Reader, RoleForms) {
  struct Case {
    const char* role;
    Role expected;
  };
  for (const auto& [role, expected] :
       {Case{R"("owner")", Role::Owner}, Case{R"("manager")", Role::Manager},
        Case{R"("worker")", Role::Worker}, Case{R"({"worker": null})", Role::Worker},
        Case{R"({ "manager" :null })", Role::Manager}}) {
    auto r = decode<std::vector<Company>>(company_with_role(role));
    ASSERT_TRUE(r) << role << ": " << to_string(r.error());
    EXPECT_EQ(r->front().role, expected) << role;
  }
}

// The first company is complete before `chief` fails the second, so the failure strikes with one
// record already read. The following call must return just its own company; anything kept from the
// failed one would appear as an extra element.
TEST(Reader, FailedListLeavesNothingForTheNext) {
  ASSERT_FALSE(decode<std::vector<Company>>(
      R"([{"id":"c1","name":"A","role":"owner"},{"id":"c2","name":"B","role":"chief"}])"));
  auto next = decode<std::vector<Company>>(R"([["c3","C","worker"]])");
  ASSERT_TRUE(next) << to_string(next.error());
  EXPECT_EQ(*next, (std::vector<Company>{{"c3", "C", Role::Worker}}));
}

TEST(Reader, WholeTextShapes) {
  for (const char* text : {"null", "  null\n", "\t\r\nnull "}) {
    // Two layers are checked: the result says that decoding worked, and the optional inside it
    // says that there is no session.
    auto none = decode<std::optional<ActiveSession>>(text);
    ASSERT_TRUE(none) << text;
    EXPECT_FALSE(none->has_value());
  }
  auto active =
      decode<std::optional<ActiveSession>>(R"({"company_name":"Acme","session":)" + SESSION + "}");
  ASSERT_TRUE(active) << to_string(active.error());
  ASSERT_TRUE(active->has_value());
  EXPECT_EQ((*active)->company_name, "Acme");
  EXPECT_EQ((*active)->session.started_at, 5);

  auto empty = decode<std::vector<Company>>(" [ ] ");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  // Object and array form may be mixed within one list, and the second role uses the object
  // spelling as well.
  auto two = decode<std::vector<Company>>(
      R"([{"id":"c1","name":"A","role":"owner"}, ["c2","B",{"worker":null}]])");
  ASSERT_TRUE(two) << to_string(two.error());
  EXPECT_EQ(*two, (std::vector<Company>{{"c1", "A", Role::Owner}, {"c2", "B", Role::Worker}}));

  // The numbers are taken as they stand, with no sums checked: `break_ms` is 30 although the two
  // breaks last 1 and 2. The first break is an array in the order start, end, duration, the second
  // an object, and both give the same kind of record.
  auto day = decode<WorkDay>(
      R"({"company_id":"c","user_id":"u","from":0,"to":86400000,"as_of":100,"worked_ms":60,)"
      R"("break_ms":30,"sessions":[{"session":)" +
      SESSION + R"(,"duration_ms":60}],"breaks":[[1,2,1],{"start":3,"end":5,"duration_ms":2}]})");
  ASSERT_TRUE(day) << to_string(day.error());
  EXPECT_EQ(day->break_ms, 30);
  // Stops the test when the list is empty, since the next lines index its first element.
  ASSERT_EQ(day->sessions.size(), 1u);
  EXPECT_EQ(day->sessions[0].duration_ms, 60);
  EXPECT_EQ(day->sessions[0].session.id, "t1");
  EXPECT_EQ(day->breaks, (std::vector<DayBreak>{{1, 2, 1}, {3, 5, 2}}));

  // Nine elements in field order. Empty lists are fine for `sessions` and `breaks`, whereas
  // leaving `breaks` out is an error, as the row `day_no_breaks` shows.
  auto no_sessions = decode<WorkDay>(R"(["c","u",0,1,1,0,0,[],[]])");
  ASSERT_TRUE(no_sessions) << to_string(no_sessions.error());

  // The members come in the opposite order to the record's fields, and `detail` is unknown and
  // skipped.
  auto err = decode<ApiError>(R"({"message":"Nope","code":"denied","detail":{}})");
  ASSERT_TRUE(err);
  EXPECT_EQ(*err, (ApiError{"denied", "Nope"}));

  auto secret = decode<Stored>(R"(["tok"])");
  ASSERT_TRUE(secret);
  EXPECT_EQ(secret->refresh_token, "tok");
}

TEST(Reader, LineAndColumn) {
  struct Case {
    const char* text;
    std::size_t line, column;
    const char* message;
  };
  // To work out a column, count characters from 1 at the start of the line. In the row with two
  // accented letters they take columns 8 and 9, the colon after `taken_at` is at 22 and 1.5 starts
  // at 23; counting bytes would give 25. In the duplicate row the second line starts with a space,
  // and the quote that opens the repeated `id` is its 16th character.
  for (const auto& c : {
           // End of input is reported at the end.
           Case{"", 1, 1, "unexpected end of input"},
           Case{"{\n", 2, 1, "unexpected end of input"},
           // A missing field at the closing brace.
           Case{"{\n  \"id\": \"a\"\n}", 3, 1, "missing field `taken_at`"},
           // A duplicate at the repeated key.
           Case{"{\"id\":\"a\",\n \"taken_at\":1, \"id\":\"b\"}", 2, 16, "duplicate field `id`"},
           // A wrong value at its start; columns count characters, not bytes.
           Case{"{\"id\":\"\xC3\xA9\xC3\xA9\",\"taken_at\":1.5}", 1, 23,
                "invalid type: floating-point number, expected a signed 64-bit integer"},
           // Trailing content at its first character.
           Case{"[\"a\",1]\r\n  x", 2, 3, "trailing content"},
           // A surplus array element at that element.
           Case{"[\"a\",1,\n   2]", 2, 4, "trailing content"},
           // Too short: at the closing bracket.
           Case{"[\"a\"\n]", 2, 1,
                "invalid length 1, expected struct ScreenshotRef with 2 elements"},
       }) {
    auto r = decode<ScreenshotRef>(c.text);
    ASSERT_FALSE(r) << c.text;
    // Compares message, line and column in one go, so a right message at the wrong place fails
    // too.
    EXPECT_EQ(r.error(), (DecodeError{c.message, c.line, c.column})) << c.text;
  }
  EXPECT_EQ(to_string(DecodeError{"missing field `id`", 3, 14}),
            "missing field `id` at line 3 column 14");
}

}  // namespace
}  // namespace plenk_client
