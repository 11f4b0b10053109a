// Helpers that user-interface tests share: see the headers of this folder.
