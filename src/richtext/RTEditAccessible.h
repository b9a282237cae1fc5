#pragma once

// Registers, once, the accessibility interface of the rich-text editor control: an editable text
// whose text interface is the current paragraph (its text, the caret, the selection inside it).
void VqInstallRTEditAccessibility();
