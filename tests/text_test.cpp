#include <gtest/gtest.h>

#include "img/text.hpp"

TEST(RepairUtf8, KeepsValidText) { EXPECT_EQ(repairUtf8("abc \xC3\xA9"), "abc \xC3\xA9"); }
