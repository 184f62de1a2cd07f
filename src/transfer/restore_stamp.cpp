// The last step of a successful transfer: the output takes the stamp and the
// attribute of the file it stands for.
#include "platform/platform.h"
#include "transfer/transfer_internal.h"

void restore_stamp(HFILE output, uint16_t write_date, uint16_t write_time, uint16_t attribute, Options options)
{
    if ((options & OPT_NO_DATE) && (options & OPT_NO_ATTR))
        return;
    FILESTATUS info{};
    if (DosQFileInfo(output, FILE_INFO_LEVEL, &info, sizeof info) != 0)
        return;
    // A date and time both zero leave the output's stamp as it is: written
    // back from the query, it would lose its fraction of a second.
    info.write_date = 0;
    info.write_time = 0;
    if (!(options & OPT_NO_DATE)) {
        info.write_date = write_date;
        info.write_time = write_time;
    }
    if (!(options & OPT_NO_ATTR))
        info.attribute = attribute;
    DosSetFileInfo(output, FILE_INFO_LEVEL, &info, sizeof info);
}
