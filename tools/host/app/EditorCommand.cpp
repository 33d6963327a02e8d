/*
 * Answers the editor command by failing with a fixed message.
 */
#include "Commands.h"

int runEditor (Arguments&)
{
    return fail ("editor: not available");
}
