// What going back from a page opened by the profiles page undoes. Each function gets the
// context that the profiles page gave UndoManager.push together with it.
.pragma library

// Going back from a profile made with New removes it, whatever name it got meanwhile.
// ctx: { profilesManager, profile }, the profile being the one that New selected.
function pmwpUndoNewProfile(ctx) {
    ctx.profilesManager.selectProfile(-1)
    ctx.profilesManager.removeProfile(ctx.profile ? ctx.profile.name : "")
}

// Going back from a profile opened with Edit reads it from its file again, which drops the
// edits that were not saved. ctx: { selectedProfile }, the profile selected when the edit
// began (the profiles page clears the selection before this runs).
function pmwpUndoEditProfile(ctx) {
    if (ctx.selectedProfile)
        ctx.selectedProfile.reload()
}
