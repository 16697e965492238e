/*
 * pelmor.h - texts and file names of an application, read from a resource file.
 *
 * A host keeps every user-visible text and the file names of its bitmaps, icons
 * and other files in an INI-style resource file (one per language). The index
 * section [INFO] names the table section of each kind of entry:
 *
 *     [INFO]
 *     MAIN_STRING_TABLE=TEXTS
 *     MAIN_BITMAP_TABLE=BITMAPS
 *     MAIN_ICON_TABLE=ICONS
 *     MAIN_FILE_TABLE=FILES
 *
 * A CPelmor object holds the path of that file, the base directory that file
 * entries are joined to, and the address of its most recent result.
 *
 * Strings: every string of this interface is a zero-terminated sequence of
 * 16-bit UTF-16 code units (PelmorChar). Every length below counts those units
 * without the terminator. The members only read the strings they are given,
 * although the parameters are declared non-const.
 *
 * Results: every lookup returns a newly allocated result block, or null on any
 * failure (no file, table or entry, an empty entry, no memory). The host owns a
 * returned block and hands it back exactly once through ReleaseString of any
 * CPelmor object. Nothing read from the file is kept between calls: a change
 * of the file or of a path shows at the next call.
 *
 * Threads: the members take no lock. Calls on one object must not overlap;
 * distinct objects share nothing but the resource file.
 *
 * Nothing throws and nothing is logged: the return value is the whole answer.
 */
#ifndef PELMOR_H
#define PELMOR_H

/* The one place where the 16-bit character type is chosen. Windows has a
 * 16-bit wchar_t; elsewhere it is 32 bits wide, so char16_t stands in. A
 * pre-C++11 compiler outside Windows has no char16_t: the header still parses
 * there, but linking needs a C++11 host, since the library's names are
 * mangled with char16_t. */
#if defined(_WIN32)
typedef wchar_t PelmorChar;
#elif __cplusplus >= 201103L
typedef char16_t PelmorChar;
#else
typedef unsigned short PelmorChar;
#endif

/* PELMOR_BUILDING is defined while the library itself is compiled;
 * PELMOR_STATIC when the library is linked statically. */
#if defined(PELMOR_STATIC)
#define PELMOR_API
#elif defined(_WIN32)
#if defined(PELMOR_BUILDING)
#define PELMOR_API __declspec(dllexport)
#else
#define PELMOR_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define PELMOR_API __attribute__((visibility("default")))
#else
#define PELMOR_API
#endif

/* Capacity of each path buffer, in PelmorChar units including the terminator. */
#define PELMOR_MAX_PATH 260

class PELMOR_API CPelmor {
  public:
    /* Both paths empty, no last result. Allocates nothing, reads nothing. */
    CPelmor();

    /* Copies both path buffers whole and the last-result address. Nothing is
     * released: afterwards both objects name the same block, which is still
     * released only once. */
    CPelmor &operator=(const CPelmor &source);

    /* Sets the resource file that every later read and write goes to.
     * Returns 1 when the whole path (at most 259 units, empty allowed) was
     * stored; 0 for null or a longer path, and the previous path stays.
     * The file is not opened here. */
    int SetResFilePath(PelmorChar *path);

    /* Sets the base directory that file entries are appended to, with no
     * separator added: give "skin/" rather than "skin". Returns 1 or 0 as
     * SetResFilePath does. */
    int SetResRelativePath(PelmorChar *directory);

    /* Reads a text. table: a section name of at most 259 units, or null for
     * the one under MAIN_STRING_TABLE in [INFO]. Returns a block holding the
     * text as the file has it, at most 519 units (a longer text comes back
     * cut to 519); the block has 260 units for texts up to 258 units, else
     * 520, zero behind the text. Null on any failure. */
    PelmorChar *LoadStringW(PelmorChar *table, PelmorChar *key);

    /* Writes a text into its table (null: the one under MAIN_STRING_TABLE),
     * adding or replacing the entry; the value is written whole. Returns
     * nonzero when it was stored, 0 when not. Refused with 0 and nothing
     * written: a null key or value, a line break in the table, key or value,
     * a key holding '=' or beginning with '[' or ';'. */
    int SaveString(PelmorChar *table, PelmorChar *key, PelmorChar *value);

    /* Releases a block that a lookup of any CPelmor object returned; null
     * releases the block of this object's latest successful lookup. Releasing
     * that block (either way) forgets it, so a second null does nothing. */
    void ReleaseString(PelmorChar *block);

    /* Returns the base directory followed directly by the entry's value, in a
     * block of 260 units. table: as LoadStringW, else the section under
     * MAIN_BITMAP_TABLE. Null on any failure, and also when the joined path
     * would need more than 259 units: a path is never returned cut. */
    PelmorChar *LoadBitmapW(PelmorChar *table, PelmorChar *key);

    /* As LoadBitmapW, with MAIN_ICON_TABLE. */
    PelmorChar *LoadIconW(PelmorChar *table, PelmorChar *key);

    /* As LoadBitmapW, with MAIN_FILE_TABLE. */
    PelmorChar *LoadFileRes(PelmorChar *table, PelmorChar *key);

    /* The layout of these fields is part of the interface: hosts provide the
     * storage of an object. Read them, never write them. */
    PelmorChar wcResFilePath[PELMOR_MAX_PATH];
    PelmorChar wcResRelativePath[PELMOR_MAX_PATH];
    PelmorChar *pLastResult;
};

#endif /* PELMOR_H */
