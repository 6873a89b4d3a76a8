#pragma once
// TEMPORARY: declaration of the per-user desktop association removal the help
// branch provides; this folder is deleted when that branch is merged.
namespace tess {

void unregisterDesktopAssociation();

}  // namespace tess
