/* bigresult.c: an external function for Regina, BIGRESULT(n), that returns
   n bytes in a block from the interpreter's allocator, filled as it is made:
   the least a function returning that much costs the program, the floor of
   XMLGET's long bodies. Compiled and loaded by fetch.py (bigresult.rexx). */
#define INCL_RXFUNC
#include <rexxsaa.h>
#include <stdlib.h>
#include <string.h>

APIRET APIENTRY BIGRESULT(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ queue, PRXSTRING result) {
    (void)name;
    (void)queue;
    if (argc != 1 || !argv[0].strptr) return 40;
    char digits[32] = {0};
    memcpy(digits, argv[0].strptr, argv[0].strlength < 31 ? argv[0].strlength : 31);
    size_t n = strtoul(digits, NULL, 10);
    char* block = RexxAllocateMemory(n ? n : 1);
    if (!block) return 5;
    memset(block, 'x', n);
    result->strptr = block;
    result->strlength = n;
    return 0;
}
