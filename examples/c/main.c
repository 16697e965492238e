/* The example host through pelmor_c.h, in C99: a text and a bitmap path read,
 * a text written back and read again, each result freed with pelmor_free.
 * It prints what the example host of CPelmor prints.
 *
 * Usage: pelmor_c_host RESOURCE_FILE BASE_DIRECTORY
 * It writes the text STATUS into RESOURCE_FILE, so give it a copy. */
#include "pelmor_c.h"

#include <stdio.h>

static int fail(const char *what, int code) {
    (void)fprintf(stderr, "pelmor_c_host: %s: %s\n", what, pelmor_strerror(code));
    return 1;
}

/* Prints one entry; the kind's lookup is given as a function. */
static int show(pelmor_resources *resources, const char *label, const char *key,
                int (*lookup)(pelmor_resources *, const char *, const char *, char **)) {
    char *value = NULL;
    const int code = lookup(resources, NULL, key, &value);
    if (code != 0)
        return fail(key, code);
    printf("%s %s: %s\n", label, key, value);
    pelmor_free(value);
    return 0;
}

int main(int argc, char **argv) {
    pelmor_resources *resources;
    int code;
    if (argc != 3) {
        (void)fprintf(stderr, "usage: %s RESOURCE_FILE BASE_DIRECTORY\n", argv[0]);
        return 2;
    }
    resources = pelmor_open(argv[1], argv[2]);
    if (resources == NULL)
        return fail("open", PELMOR_E_NO_MEMORY);
    code = show(resources, "text", "TITLE", pelmor_text);
    if (code == 0)
        code = show(resources, "bitmap", "LOGO", pelmor_bitmap);
    if (code == 0) {
        const int saved = pelmor_save(resources, NULL, "STATUS", "Saved by the example host");
        code = saved != 0 ? fail("STATUS", saved) : show(resources, "text", "STATUS", pelmor_text);
    }
    pelmor_close(resources);
    return code;
}
