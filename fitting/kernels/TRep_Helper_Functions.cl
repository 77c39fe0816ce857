// Shared source of the fitting programs; its functions come with their kernels.
