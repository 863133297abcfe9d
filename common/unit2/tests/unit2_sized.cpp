// A program that declares its exchange sizes.
#include "unit2/unit2_program.h"

VARNIK_UNIT2_SIZES(4096, 1000000);

int main() {
    return 0;
}
