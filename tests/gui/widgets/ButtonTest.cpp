#include <gtest/gtest.h>
#include "gui/widgets/Button.h"
TEST(Button, Builds) {}
