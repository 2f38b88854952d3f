// epd_serve's requests: the routes, the options of each with the error lines that name them, the
// boxes, the token's comparison and the JSON strings of the answers.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "request.h"

using namespace epd::service;

namespace {

// One request that parse_request must turn down. The query keeps a repeated option as separate
// pairs, which the row that gives dither twice relies on.
struct Refusal {
  const char* method;
  const char* path;
  Query query;
  int status;
  const char* error;  // the error line starts with this
};

// GoogleTest finds this by the argument's namespace and uses it to show the parameter of a failing
// row; without it the row would be printed as raw bytes. The dither row reads "POST
// /picture?dither=atkinson&dither=bayer", and a switch without a value reads "?full=".
void PrintTo(const Refusal& r, std::ostream* out) {
  *out << r.method << ' ' << r.path;
  for (std::size_t i = 0; i < r.query.size(); i++)
    *out << (i == 0 ? '?' : '&') << r.query[i].first << '=' << r.query[i].second;
}

// Holds no state: it ties the parameter type to the test below, so that a row runs as a test of
// its own and one failure does not hide the rows after it.
class Refused : public testing::TestWithParam<Refusal> {};

TEST_P(Refused, WithTheStatusAndTheLineThatNamesTheOption) {
  const Refusal& r = GetParam();
  const Parsed parsed = parse_request(r.method, r.path, r.query);
  EXPECT_FALSE(parsed.update.has_value());
  EXPECT_EQ(parsed.status, r.status);
  // rfind with position 0 can match only at the start, so this is a "starts with" test. A row may
  // therefore give just the opening words, such as "box takes", and leave the rest of the line
  // free to change.
  EXPECT_EQ(parsed.error.rfind(r.error, 0), 0u) << parsed.error;
}

// Several rows sit just past a limit: gamma 11 against 10, brightness -101 against -100, a box 251
// wide against 250. In the box 200,100,50,23 the width still fits, 200 + 50 = 250, so the refusal
// comes from the height, 100 + 23 = 123. A known path with the wrong method answers 405, an
// unknown path or simulator file 404, and a bad option 400.
INSTANTIATE_TEST_SUITE_P(
    Requests, Refused,
    testing::Values(
        Refusal{
            "POST", "/picture", {{"fit", "bad"}}, 400, "fit takes fit, fill or none, not 'bad'"},
        Refusal{"POST", "/picture", {{"wrong", "1"}}, 400, "unknown option wrong for /picture"},
        Refusal{"POST",
                "/picture",
                {{"dither", "atkinson"}, {"dither", "bayer"}},
                400,
                "dither is given twice"},
        Refusal{"POST",
                "/picture",
                {{"full", ""}, {"partial", ""}},
                400,
                "full and partial do not go together"},
        Refusal{"POST", "/picture", {{"box", "0,0,251,10"}}, 400, "box takes X,Y,W,H"},
        Refusal{"POST", "/picture", {{"box", "200,100,50,23"}}, 400, "box takes X,Y,W,H"},
        Refusal{"POST", "/picture", {{"box", "0,0,0,10"}}, 400, "box takes"},
        Refusal{"POST", "/picture", {{"box", "1,2,3"}}, 400, "box takes"},
        Refusal{"POST", "/picture", {{"gamma", "11"}}, 400, "gamma takes 0.1 to 10"},
        Refusal{"POST", "/picture", {{"brightness", "-101"}}, 400, "brightness takes -100 to 100"},
        Refusal{"POST", "/picture", {{"invert", "maybe"}}, 400, "invert takes yes or no"},
        Refusal{"POST", "/text", {{"fit", "fill"}}, 400, "fit goes with /picture, not with /text"},
        Refusal{"POST", "/text", {{"font", "9"}}, 400, "font takes 8, 12, 16, 20, 24"},
        Refusal{
            "POST", "/text", {{"face", "/etc/passwd"}, {"size", "20"}}, 400, "face takes default"},
        Refusal{"POST", "/text", {{"face", "default"}}, 400, "face needs size"},
        Refusal{"POST",
                "/text",
                {{"face", "default"}, {"size", "20"}, {"font", "12"}},
                400,
                "face goes without font and scale"},
        Refusal{"PUT", "/sleep", {{"full", ""}}, 400, "full goes with"},
        Refusal{"GET", "/picture", {}, 405, "/picture takes POST or PUT"},
        Refusal{"POST", "/status", {}, 405, "/status takes GET"},
        Refusal{"GET", "/nowhere", {}, 404, "no such path"},
        Refusal{"GET", "/sim/../etc/passwd", {}, 404, "no such file of the simulator"},
        Refusal{"GET", "/sim/.epd_sim_panel", {}, 404, "no such file of the simulator"}));

// Gives the picture options together in one request, with values that would show if one option
// were stored in another's place.
TEST(Requests, TakeEpdPanelShowsOptions) {
  const Parsed parsed = parse_request("PUT", "/picture",
                                      {{"fit", "fill"},
                                       {"turn", "90"},
                                       {"dither", "bayer"},
                                       {"light", "linear"},
                                       {"brightness", "-20"},
                                       {"contrast", "40"},
                                       {"gamma", "1.4"},
                                       {"stretch", ""},
                                       {"invert", "yes"},
                                       {"partial", ""},
                                       {"box", "10,20,30,40"}});
  // An assertion, not an expectation, because the next line dereferences the update.
  ASSERT_TRUE(parsed.update) << parsed.error;
  const Update& u = *parsed.update;
  EXPECT_EQ(u.route, Route::picture);
  EXPECT_EQ(u.picture.fit, epd::picture::Fit::fill);
  EXPECT_EQ(u.picture.turn, epd::picture::Turn::quarter);
  EXPECT_EQ(u.picture.dither, epd::picture::Dither::bayer);
  EXPECT_EQ(u.picture.tone.light, epd::picture::DitherLight::linear);
  // Brightness and contrast arrive as whole percentages and are kept as fractions: -20 becomes
  // -0.2 and 40 becomes 0.4. Gamma is taken as it is.
  EXPECT_DOUBLE_EQ(u.picture.tone.brightness, -0.2);
  EXPECT_DOUBLE_EQ(u.picture.tone.contrast, 0.4);
  EXPECT_DOUBLE_EQ(u.picture.tone.gamma, 1.4);
  // A switch given with an empty value counts as on, just as "yes" does for invert.
  EXPECT_TRUE(u.picture.tone.stretch);
  EXPECT_TRUE(u.invert);
  EXPECT_EQ(u.forced, Forced::partial);
  ASSERT_TRUE(u.box);
  EXPECT_EQ(*u.box, (epd::compose::Box{10, 20, 30, 40}));
  // No limits were passed to parse_request, so the default ones apply.
  EXPECT_EQ(parsed.body_limit, BodyLimits{}.picture);
}

// The three limits differ, so a route that picked up another's limit would be noticed. A clear
// carries no body, hence 0.
TEST(Requests, EachRouteHasItsBodyLimit) {
  const BodyLimits limits{100, 200, 300};
  EXPECT_EQ(parse_request("POST", "/picture", {}, limits).body_limit, 100u);
  EXPECT_EQ(parse_request("POST", "/layout", {}, limits).body_limit, 200u);
  EXPECT_EQ(parse_request("POST", "/text", {}, limits).body_limit, 300u);
  EXPECT_EQ(parse_request("POST", "/clear", {}, limits).body_limit, 0u);
}

// The option is accepted but forces nothing: the kind of refresh is left to the policy.
TEST(Requests, ASwitchSetToNoIsOff) {
  const Parsed parsed = parse_request("POST", "/clear", {{"full", "no"}});
  ASSERT_TRUE(parsed.update);
  EXPECT_EQ(parsed.update->forced, Forced::policy);
}

// The bare folder path stands for index.html; otherwise the name after /sim/ is passed on
// unchanged. The refusals above hold the names that are not accepted.
TEST(Requests, TheSimulatorsFilesByPlainNamesOnly) {
  const Parsed index = parse_request("GET", "/sim/", {});
  ASSERT_TRUE(index.update);
  EXPECT_EQ(index.update->sim_file, "index.html");
  const Parsed picture = parse_request("GET", "/sim/002-partial.png", {});
  ASSERT_TRUE(picture.update);
  EXPECT_EQ(picture.update->sim_file, "002-partial.png");
}

// The scheme must match with its space, and the token in its full length and letter case. The near
// misses are one character short, one too long, and one with the last letter in upper case.
TEST(Token, OnlyTheWholeTokenAfterBearerPasses) {
  const std::string token = "0123456789abcdef";
  EXPECT_TRUE(authorised("Bearer 0123456789abcdef", token));
  EXPECT_FALSE(authorised(std::nullopt, token));
  EXPECT_FALSE(authorised("", token));
  EXPECT_FALSE(authorised("Bearer ", token));
  EXPECT_FALSE(authorised("Bearer 0123456789abcde", token));    // a prefix
  EXPECT_FALSE(authorised("Bearer 0123456789abcdefg", token));  // longer
  EXPECT_FALSE(authorised("Bearer 0123456789abcdeF", token));
  EXPECT_FALSE(authorised("Basic 0123456789abcdef", token));
  EXPECT_FALSE(authorised("bearer0123456789abcdef", token));
  EXPECT_FALSE(authorised("Bearer ", ""));  // no token: nothing passes
}

TEST(Json, StringsAreQuotedAndEscaped) {
  EXPECT_EQ(json_string("plain"), "\"plain\"");
  EXPECT_EQ(json_string("say \"hi\"\\"), "\"say \\\"hi\\\"\\\\\"");
  EXPECT_EQ(json_string(std::string("a\nb\x01", 4)), "\"a\\u000ab\\u0001\"");
  // Bytes outside ASCII pass through unescaped, so the answer stays UTF-8.
  EXPECT_EQ(json_string("20 °C"), "\"20 °C\"");
}

}  // namespace
