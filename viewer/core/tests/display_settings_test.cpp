#include <gtest/gtest.h>
#include "document/DocArrayStructure.h"
TEST(X, Y) { DocArrayStructure d; }
