/* version_info.c - reads back the version resource of each file named after the expected
 * version: FileVersion and ProductName, through GetFileVersionInfo as Explorer reads them. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

/* Loads a file's version resource into one static buffer and compares two of its strings,
   returning 1 at the first failure so that main can add up the failing files. */
static int check(const char* file, const char* version) {
    DWORD ignored = 0, size = GetFileVersionInfoSizeA(file, &ignored);
    /* VerQueryValueA returns pointers into this buffer, so value is good only until the next file
       is loaded. */
    static char info[16384];
    char* value = NULL;
    UINT len = 0;
    if (size == 0 || size > sizeof info || !GetFileVersionInfoA(file, 0, size, info)) {
        printf("%s: no version resource\n", file);
        return 1;
    }
    /* 040904b0 names the US English, Unicode string table. */
    if (!VerQueryValueA(info, "\\StringFileInfo\\040904b0\\FileVersion", (void**)&value, &len) ||
        strcmp(value, version) != 0) {
        printf("%s: FileVersion %s, expected %s\n", file, value ? value : "(none)", version);
        return 1;
    }
    if (!VerQueryValueA(info, "\\StringFileInfo\\040904b0\\ProductName", (void**)&value, &len) ||
        strcmp(value, "kfprov") != 0) {
        printf("%s: ProductName %s, expected kfprov\n", file, value ? value : "(none)");
        return 1;
    }
    printf("%s: FileVersion %s, ProductName kfprov\n", file, version);
    return 0;
}

int main(int argc, char** argv) {
    int failures = 0;
    /* Exit code 2 means missing arguments, 1 a failed check. */
    if (argc < 3) return 2;
    for (int i = 2; i < argc; ++i) failures += check(argv[i], argv[1]);
    return failures != 0;
}
