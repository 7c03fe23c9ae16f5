// The order of file names in a folder.
#include "media/natural_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

int sign(int n) {
    return (n > 0) - (n < 0);
}

TEST(NaturalOrder, PairsAsPeopleSortThem) {
    const struct {
        const char* a;
        const char* b;
        int order; // -1: a first, 0: the same name, 1: b first
    } cases[] = {
        {"ep2.mp4", "ep10.mp4", -1},
        {"ep10.mp4", "ep9.mp4", 1},
        {"Ep3.mp4", "ep4.mp4", -1},  // case does not count
        {"ep01.mp4", "ep1.mp4", -1}, // the same number: bytes decide
        {"ep1.mp4", "ep01.mp4", 1},
        {"ep007.mp4", "ep8.mp4", -1}, // leading zeros do not count
        {"a.mp4", "A.mp4", 1},        // the same but for case: bytes decide ('A' < 'a')
        {"a.mp4", "a.mp4", 0},
        {"a", "a1", -1}, // the shorter first
        {"1", "a", -1},  // a digit before a letter, as in ASCII
        {"x99999999999999999999999999", "x100000000000000000000000000", -1}, // past 64 bits
        {"s1e2", "s1e10", -1},
        {"s2e1", "s10e1", -1},
        {"\xc3\xa9t\xc3\xa9", "ete", 1}, // bytes past ASCII compare as bytes
        {"", "a", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sign(natural_compare(c.a, c.b)), c.order) << c.a << " ~ " << c.b;
        EXPECT_EQ(sign(natural_compare(c.b, c.a)), -c.order) << c.b << " ~ " << c.a;
    }
}

TEST(NaturalOrder, SortsAFolder) {
    std::vector<std::string> names = {"Episode 10.mkv", "episode 2.mkv", "Episode 1.mkv",
                                      "episode 02.mkv", "extra.mkv",     "Episode 100.mkv"};
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return natural_compare(a.c_str(), b.c_str()) < 0;
    });
    EXPECT_EQ(names, (std::vector<std::string>{"Episode 1.mkv", "episode 02.mkv", "episode 2.mkv",
                                               "Episode 10.mkv", "Episode 100.mkv", "extra.mkv"}));
}

} // namespace
