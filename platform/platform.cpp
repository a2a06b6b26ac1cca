// Platform stand-ins live in this library; see the headers beside this file.
