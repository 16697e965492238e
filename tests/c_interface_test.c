/* pelmor_c.h as a C99 host meets it: built with the warnings of a strict C
 * project, it reads, writes and tells the reasons apart. Exits 0 when every
 * check holds, else prints each that failed. */
#include "pelmor_c.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <time.h>
#else
#include <unistd.h>
#endif

#ifdef _WIN32
/* Matches the separator that std::filesystem::path inserts on the platform, so the bitmap check
   can spell out the joined path exactly. */
#define SEPARATOR "\\"
#else
#define SEPARATOR "/"
#endif

static int failures = 0;

/* Counts a failure and carries on, so one broken check hides no later one and the clean-up at the
   end of main still runs. */
static void check(int holds, const char *what) {
    if (!holds) {
        (void)fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

/* Binary mode keeps each "\n" a single byte on Windows too. The result of fclose counts because
   buffered content may reach the disk, and fail to, only there. */
static int write_file(const char *path, const char *content) {
    FILE *file = fopen(path, "wb");
    if (file == NULL)
        return 0;
    (void)fputs(content, file);
    return fclose(file) == 0;
}

/* A fresh folder for the files, its name in folder. */
static int make_folder(char *folder, size_t size) {
#ifdef _WIN32
    const char *temp = getenv("TEMP");
    int attempt;
    srand((unsigned)time(NULL));
    /* _mkdir fails for a name that exists already, so a clash just moves on to the next random
       number. */
    for (attempt = 0; attempt < 100; ++attempt) {
        (void)snprintf(folder, size, "%s\\pelmor-c-test-%d", temp != NULL ? temp : ".", rand());
        if (_mkdir(folder) == 0)
            return 1;
    }
    return 0;
#else
    (void)size;
    /* mkdtemp replaces the six X characters in place, so folder must hold the template on entry;
       the Windows branch overwrites whatever it holds. */
    return mkdtemp(folder) != NULL;
#endif
}

struct lookup_case {
    const char *table;
    const char *key;
    int expected;
};

int main(void) {
    char folder[512] = "/tmp/pelmor-c-test-XXXXXX";
    /* Room for the longest folder and a file name: 511 characters, a separator, "none.ini" and the
       terminator come to 521. */
    char path[600];
    char missing[600];
    char *out = NULL;
    pelmor_resources *resources;
    pelmor_resources *absent;
    /* The second row asks in another letter case than the file uses, for table and key alike, and
       still expects the text. The byte 0xFF occurs nowhere in valid UTF-8, so the last row fails
       when the key is converted. */
    const struct lookup_case cases[] = {
        {NULL, "TITLE", 0},
        {"strings", "title", 0},
        {NULL, "NOPE", PELMOR_E_NO_KEY},
        {NULL, "EMPTY", PELMOR_E_EMPTY_VALUE},
        {"Nope", "TITLE", PELMOR_E_NO_TABLE},
        {NULL, "\xff", PELMOR_E_INVALID_ARGUMENT},
    };
    size_t i;

    /* Exit code 2 marks a failed set-up, apart from the 1 that a failed check gives. */
    if (!make_folder(folder, sizeof folder))
        return 2;
    (void)snprintf(path, sizeof path, "%s" SEPARATOR "res.ini", folder);
    (void)snprintf(missing, sizeof missing, "%s" SEPARATOR "none.ini", folder);
    /* The index names no icon table on purpose: the icon lookup below depends on that to get
       PELMOR_E_NO_TABLE. */
    if (!write_file(path, "[INFO]\nMAIN_STRING_TABLE=Strings\nMAIN_BITMAP_TABLE=Bitmaps\n"
                          "[Strings]\nTITLE=Hello\nEMPTY=\n[Bitmaps]\nLOGO=logo.png\n"))
        return 2;
    resources = pelmor_open(path, "/skin");
    /* Opening is expected to succeed though the file does not exist; the lookup and the save on
       this handle report it later. */
    absent = pelmor_open(missing, NULL);
    check(resources != NULL && absent != NULL, "open");

    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const int code = pelmor_text(resources, cases[i].table, cases[i].key, &out);
        check(code == cases[i].expected, cases[i].key);
        check((code == 0) == (out != NULL), "a result exactly on success");
        if (out != NULL)
            check(strcmp(out, "Hello") == 0, "the text");
        /* Runs after failed lookups as well, where out is null and the call does nothing. */
        pelmor_free(out);
        out = NULL;
    }
    check(pelmor_text(absent, NULL, "TITLE", &out) == PELMOR_E_NO_FILE, "no file");
    check(pelmor_text(NULL, NULL, "TITLE", &out) == PELMOR_E_INVALID_ARGUMENT, "no handle");
    check(pelmor_icon(resources, NULL, "LOGO", &out) == PELMOR_E_NO_TABLE, "no icon table");

    check(pelmor_bitmap(resources, NULL, "LOGO", &out) == 0, "bitmap");
    check(out != NULL && strcmp(out, "/skin" SEPARATOR "logo.png") == 0,
          "bitmap joined to the base");
    pelmor_free(out);
    out = NULL;

#ifdef _WIN32
    /* The service writes a file without a BOM in the ANSI code page. */
    check(pelmor_save(resources, NULL, "GREETING", "\xd0\x9f\xd1\x80\xd0\xb8") ==
              PELMOR_E_UNREPRESENTABLE,
          "Cyrillic is refused in a code page file");
    check(pelmor_save(resources, NULL, "greeting", "Hi") == 0, "save");
    check(pelmor_text(resources, NULL, "GREETING", &out) == 0 && out != NULL &&
              strcmp(out, "Hi") == 0,
          "the saved text reads back");
#else
    /* Three Cyrillic letters of two UTF-8 bytes each. They are read back under a key in lower
       case, so this also covers matching a saved key without regard to case. */
    check(pelmor_save(resources, NULL, "GREETING", "\xd0\x9f\xd1\x80\xd0\xb8") == 0, "save");
    check(pelmor_text(resources, NULL, "greeting", &out) == 0 && out != NULL &&
              strcmp(out, "\xd0\x9f\xd1\x80\xd0\xb8") == 0,
          "the saved text reads back");
#endif
    pelmor_free(out);
    /* Stored as it is, the break would end the entry's line and leave "lines" as a line of its own
       in the file. */
    check(pelmor_save(resources, NULL, "K", "two\nlines") == PELMOR_E_INVALID_ARGUMENT,
          "a line break is refused");
    check(pelmor_save(absent, NULL, "K", "V") == PELMOR_E_NO_FILE, "no file to name a table");
    check(strcmp(pelmor_strerror(PELMOR_E_NO_KEY), pelmor_strerror(PELMOR_E_NO_TABLE)) != 0,
          "distinct messages");

    pelmor_close(absent);
    pelmor_close(resources);
#ifdef _WIN32
    (void)_unlink(path);
    (void)_rmdir(folder);
#else
    (void)unlink(path);
    (void)rmdir(folder);
#endif
    return failures == 0 ? 0 : 1;
}
