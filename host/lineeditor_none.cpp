/*
 * Open always answers null here, so runconsole takes every line from its consolereader.
 */
#include "host/lineeditor.h"

std::unique_ptr<lineeditor> lineeditor::open(const std::vector<std::string> &)
{
    return nullptr;
}
