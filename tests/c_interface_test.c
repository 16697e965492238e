/* pelmor_c.h as a C99 host meets it: built with the warnings of a strict C
 * project, it reads, writes and tells the reasons apart. Exits 0 when every
 * check holds, else prints each that failed. */
#include "pelmor_c.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int failures = 0;

static void check(int holds, const char *what) {
    if (!holds) {
        (void)fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

static int write_file(const char *path, const char *content) {
    FILE *file = fopen(path, "wb");
    if (file == NULL)
        return 0;
    (void)fputs(content, file);
    return fclose(file) == 0;
}

struct lookup_case {
    const char *table;
    const char *key;
    int expected;
};

int main(void) {
    char folder[] = "/tmp/pelmor-c-test-XXXXXX";
    char path[64];
    char missing[80];
    char *out = NULL;
    pelmor_resources *resources;
    pelmor_resources *absent;
    const struct lookup_case cases[] = {
        {NULL, "TITLE", 0},
        {"strings", "title", 0},
        {NULL, "NOPE", PELMOR_E_NO_KEY},
        {NULL, "EMPTY", PELMOR_E_EMPTY_VALUE},
        {"Nope", "TITLE", PELMOR_E_NO_TABLE},
        {NULL, "\xff", PELMOR_E_INVALID_ARGUMENT},
    };
    size_t i;

    if (mkdtemp(folder) == NULL)
        return 2;
    (void)snprintf(path, sizeof path, "%s/res.ini", folder);
    (void)snprintf(missing, sizeof missing, "%s/none.ini", folder);
    if (!write_file(path, "[INFO]\nMAIN_STRING_TABLE=Strings\nMAIN_BITMAP_TABLE=Bitmaps\n"
                          "[Strings]\nTITLE=Hello\nEMPTY=\n[Bitmaps]\nLOGO=logo.png\n"))
        return 2;
    resources = pelmor_open(path, "/skin");
    absent = pelmor_open(missing, NULL);
    check(resources != NULL && absent != NULL, "open");

    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const int code = pelmor_text(resources, cases[i].table, cases[i].key, &out);
        check(code == cases[i].expected, cases[i].key);
        check((code == 0) == (out != NULL), "a result exactly on success");
        if (out != NULL)
            check(strcmp(out, "Hello") == 0, "the text");
        pelmor_free(out);
        out = NULL;
    }
    check(pelmor_text(absent, NULL, "TITLE", &out) == PELMOR_E_NO_FILE, "no file");
    check(pelmor_text(NULL, NULL, "TITLE", &out) == PELMOR_E_INVALID_ARGUMENT, "no handle");
    check(pelmor_icon(resources, NULL, "LOGO", &out) == PELMOR_E_NO_TABLE, "no icon table");

    check(pelmor_bitmap(resources, NULL, "LOGO", &out) == 0, "bitmap");
    check(out != NULL && strcmp(out, "/skin/logo.png") == 0, "bitmap joined to the base");
    pelmor_free(out);
    out = NULL;

    check(pelmor_save(resources, NULL, "GREETING", "\xd0\x9f\xd1\x80\xd0\xb8") == 0, "save");
    check(pelmor_text(resources, NULL, "greeting", &out) == 0 && out != NULL &&
              strcmp(out, "\xd0\x9f\xd1\x80\xd0\xb8") == 0,
          "the saved text reads back");
    pelmor_free(out);
    check(pelmor_save(resources, NULL, "K", "two\nlines") == PELMOR_E_INVALID_ARGUMENT,
          "a line break is refused");
    check(pelmor_save(absent, NULL, "K", "V") == PELMOR_E_NO_FILE, "no file to name a table");
    check(strcmp(pelmor_strerror(PELMOR_E_NO_KEY), pelmor_strerror(PELMOR_E_NO_TABLE)) != 0,
          "distinct messages");

    pelmor_close(absent);
    pelmor_close(resources);
    (void)unlink(path);
    (void)rmdir(folder);
    return failures == 0 ? 0 : 1;
}
