/* The yardstick for the cost of one run: the same prompts and reads done
 * with C stdio, without the pause. */
#include <stdio.h>

int main(void)
{
    int elements[7];
    for (int number = 1; number <= 7; ++number) {
        printf("Inserire l'elemento%d\n", number);
        fflush(stdout);
        if (scanf("%d", &elements[number - 1]) != 1)
            break;
    }
    return 0;
}
