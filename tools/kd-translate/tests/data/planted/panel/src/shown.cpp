// Texts shown as they stand, in Latin letters: English in every language.
void AboutAndErrors(const char* text) {
    ShowAboutBox(u"Digital indicator of the suite"); // expect: is shown by ShowAboutBox as it stands
    wxMessageBox(text, "Error", 0); // expect: is shown by wxMessageBox as it stands
    ShowPictureMessage(std::string("Failed to open ") + text); // expect: is shown by ShowPictureMessage as it stands
    // Nothing to translate: no letters, or no literal at all.
    ShowAboutBox(u"", u"4.2");
    wxMessageBox(text, wxEmptyString, 0);
}
