// The page's files, compiled into the executable at build time.
#pragma once

#include "shell/core/assets.h"

namespace quillmar::app {

// Defined by the generated source; the keys change with every build of the page.
const shell::AssetTable& embedded_asset_table();

}  // namespace quillmar::app
