/* fetch_libxml2.c URL ROUNDS EXPECTED: libxml2's HTTP client alone, read
 * into one buffer kept warm across rounds, the way XMLGET reads (64 KiB per
 * read); prints the seconds of each GET on one line. The floor under
 * XMLGET: what is left over is the library's and the interpreter's. */
#include <libxml/nanohttp.h>
#include <libxml/xmlmemory.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

int main(int argc, char **argv) {
    if (argc != 4) return 2;
    int rounds = atoi(argv[2]);
    size_t expected = strtoul(argv[3], NULL, 10);
    size_t room = expected + 65536;
    char *buffer = malloc(room);
    if (!buffer) return 1;
    for (int r = 0; r < rounds; r++) {
        double t0 = now();
        char *type = NULL;
        void *connection = xmlNanoHTTPOpen(argv[1], &type);
        if (!connection) return 1;
        size_t length = 0;
        int got;
        while (length < room && (got = xmlNanoHTTPRead(connection, buffer + length,
                                                      room - length < 65536 ? (int)(room - length) : 65536)) > 0)
            length += (size_t)got;
        xmlNanoHTTPClose(connection);
        xmlFree(type);
        xmlNanoHTTPCleanup();
        printf("%s%.6f", r ? " " : "", now() - t0);
        if (length != expected) {
            fprintf(stderr, "got %zu bytes, expected %zu\n", length, expected);
            return 1;
        }
    }
    printf("\n");
    free(buffer);
    return 0;
}
