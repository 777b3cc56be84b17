/* Calls the exported ABI from plain C: the header compiles as C and the
 * exports bind by their plain names. */
#include <scalelink/scalelink.h>

#include <stdio.h>
#include <string.h>

/* Counts failed checks. CHECK does not leave main, so one run reports each failing check, and the
   exit status is chosen from the count at the end. */
static int failures = 0;

/* Evaluates the condition once. The do-while makes the macro a single statement, so it needs its
   semicolon and can stand in an unbraced if. */
#define CHECK(cond)                                                   \
    do {                                                              \
        if (!(cond)) {                                                \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                               \
        }                                                             \
    } while (0)

/* Carries SCALELINK_CALL because its calling convention must match the sink type that Set_Trace
   takes. */
static void SCALELINK_CALL IgnoreTrace(void *context, const char *line, uint32_t length)
{
    (void)context;
    (void)line;
    (void)length;
}

int main(void)
{
    /* The array also holds a terminating zero, so the length 9 is passed to leave it out. */
    const unsigned char digits[] = "123456789";
    CHECK(CalcCRC16(digits, 9) == 0x31C3);
    CHECK(CalcCRC16(digits, 0) == 0);

    CMDHEADER header;
    char text[32];
    CHECK(StrToBinCmd("PLU,READ", 8, &header, sizeof header, ",") == 8);
    CHECK(header.wType == 207 && header.wCtrl == 2 && header.wParam == 1 && header.byParam == 1);
    /* The result 12 is the length of "0,207,2,1,1," with its last comma but without the
       terminating zero, which strcmp below relies on. */
    CHECK(BinToStrCmd((const unsigned char *)&header, sizeof header, text, sizeof text, ",") == 12);
    CHECK(strcmp(text, "0,207,2,1,1,") == 0);
    /* Line calls on a handle that names no line. */
    unsigned char raw[4] = {0};
    CHECK(send_data(31337, raw, 4) == -1);
    CHECK(recv_data(31337, raw, 4) == -1);
    CHECK(close_line(31337));
    CHECK(kill_line(31337));
    CHECK(Set_Active(31337, 0) == 0);
    CHECK(Set_Timeouts(31337, 100, 100, 100) == 0);
    /* A zero second timeout is refused even though the same handle with nonzero values gives 0. */
    CHECK(Set_Timeouts(31337, 100, 0, 100) == -1);
    CHECK(Get_Scale_type(31337) == -1);
    CHECK(setup_line("serial:COM1:96", 0, 0, 0, 0) == 0);
    CHECK(!ping(0, 10));

    unsigned char bin[8] = {0};
    CHECK(StrToBinPlu_ZEMA("1", 1, bin, sizeof bin, ",") == 0);

    {
        unsigned char plu[424];
        char line[1024];
        CHECK(StrToBinPlu("7,123", 5, plu, sizeof plu, ",") == 424);
        CHECK(plu[0] == 7 && memcmp(plu + 4, "0000000000123", 13) == 0);
        /* The 59 characters are 57 of text and the closing "\r\n"; the terminating zero is not
           counted. */
        CHECK(BinToStrPlu(plu, sizeof plu, line, sizeof line, ",", 0) == 59);
        CHECK(strcmp(line, "7,123,0,0.00,0,0,0,0,0,0.000,0,0,0,,,0.00,0,0,0,0,0,0,0,0\r\n") == 0);
    }

    /* The trace sink type and Set_Trace from C; a null sink restores the default. */
    CHECK(Set_Trace(IgnoreTrace, &failures) == 1);
    CHECK(Set_Trace(0, 0) == 1);

    if (failures == 0) printf("1 passed, 0 failed\n");
    /* Maps the count to 0 or 1, since an exit status may keep only the low 8 bits and 256 failures
       would then look like success. */
    return failures == 0 ? 0 : 1;
}
