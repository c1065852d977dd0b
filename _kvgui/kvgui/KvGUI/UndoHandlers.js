.pragma library

// Undo functions that the profiles page hands to UndoManager.push.

// Going back from a new, unsaved profile: deselect it and remove it.
function pmwpUndoNewProfile(ctx) {
    ctx.profilesManager.selectProfile(-1)
    ctx.profilesManager.removeProfile(ctx.profileName)
}

// Going back from an edited profile: read it again from its file.
function pmwpUndoEditProfile(ctx) {
    ctx.selectedProfile.reload()
}
