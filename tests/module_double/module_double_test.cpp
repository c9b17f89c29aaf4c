#include <gtest/gtest.h>

#include "module_serve.h"

TEST(ModuleServe, Placeholder) { SUCCEED(); }
