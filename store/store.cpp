// Settings store and display files.
