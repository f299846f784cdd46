// Placeholder so the library has a source until the windows land; remove it then.
