// What going back from a page opened by the profiles page undoes. Each function gets the
// context that the profiles page gave UndoManager.push together with it.
.pragma library

// Going back from a profile made with New removes it while it was never saved. Once a page
// has saved it (the summary or the manual configuration page), it stays with its folder (and
// any project downloaded into it) as the user stored it. A name alone (the auto-configuration
// page names a new profile before the summary page saves it) is no folder yet.
// ctx: { profilesManager, profile }, the profile being the one that New selected.
function pmwpUndoNewProfile(ctx) {
    ctx.profilesManager.selectProfile(-1)
    const profile = ctx.profile
    if (profile && !profile.isSaved())
        ctx.profilesManager.removeProfile(profile.name)
}

// Going back from a profile opened with Edit reads it from its file again, which drops the
// edits that were not saved. ctx: { selectedProfile }, the profile selected when the edit
// began (the profiles page clears the selection before this runs).
function pmwpUndoEditProfile(ctx) {
    if (ctx.selectedProfile)
        ctx.selectedProfile.reload()
}
