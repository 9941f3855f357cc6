/* consumer.c - links the installed library through kfprov::kfprov and calls it. */
#include <stdio.h>
#include "kfprov.h"
#include "kfprov_result.h"

int main(void) {
    const CryptFunctionList* f = 0;
    KfResult rc = Crypt_GetFunctionList(&f);
    printf("function table: %s\n", Kf_ResultText(rc));
    return rc == KF_OK && f != 0 ? 0 : 1;
}
