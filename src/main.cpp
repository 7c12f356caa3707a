// elementi: asks for the seven integer elements of a table, one prompt line
// each, then waits for a key press before ending.

#include <cstdint>
#include <iostream>

#include "platform.h"

int main()
{
    constexpr int element_count = 7;
    std::int32_t elements[element_count] = {};

    platform_init();

    for (int number = 1; number <= element_count; ++number) {
        std::cout << "Inserire l'elemento" << number << std::endl;
        // A failed read leaves std::cin failed on purpose: every later read
        // then returns at once, and the remaining prompts follow without
        // waiting.
        std::cin >> elements[number - 1];
    }

    pause_for_key();
    return 0;
}
