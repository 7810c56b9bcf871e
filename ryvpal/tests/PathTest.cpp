#include <gtest/gtest.h>
#include "ryvpal/fs/Path.h"
TEST(Path, Placeholder) { EXPECT_EQ("/", ryv::fs::Path("/").strip().str()); }
